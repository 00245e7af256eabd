#pragma once
// The custom scan tree of the scan page: drives and folders the user ticks. Nodes are
// "options" elements (a drive, or a folder with sub-folders: they expand) and "option"
// elements (a folder without sub-folders), each with its full path in "path" and a
// "caption" with its name; a node is ticked when its "check" attribute is "on" (the
// engine's tree with check boxes sets it). Sub-folders are listed when a node expands.
// GUI thread only.
#include <string>
#include <vector>

#include "htmlayout/element.h"

namespace kst {

// The names of the folders in `path` ("." and ".." left out), in the order the file
// system gives them; empty when it cannot be listed.
std::vector<std::wstring> list_sub_folders(const std::wstring& path);
// Whether `path` holds a folder: stops at the first one.
bool has_sub_folders(const std::wstring& path);
// The folder `name` in `path`, with one backslash between them (a drive root has it).
std::wstring join_path(const std::wstring& path, const std::wstring& name);

// Empties the tree element and adds a node for each drive, in the order of the system's
// drive list; network drives only when `network_drives`.
void fill_drive_tree(htmlayout::element tree, bool network_drives);

// Adds the sub-folders of an expanded node that lies inside `options` (the tree's
// container), after those it holds already; a node added to a ticked node is ticked.
// Nothing for other elements, collapsed nodes or nodes without a path.
void expand_tree_node(htmlayout::element node, const htmlayout::element& options);

// The "path" of every ticked node below `tree`, in document order.
std::vector<std::wstring> ticked_paths(const htmlayout::element& tree);

// Whether `he` lies inside (or is) `ancestor`; compared by element, not by selector.
bool lies_inside(const htmlayout::element& he, const htmlayout::element& ancestor);

} // namespace kst
