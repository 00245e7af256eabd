/*
 * Builds the tree of drives and folders level by level from the file system and reads the ticked
 * ones back out. fill_drive_tree puts in the drives; expand_tree_node then lists one level of
 * folders below a node and looks into each new one to see whether it can expand in turn. Nothing
 * is remembered between calls: the "path" and "check" attributes in the document are the whole
 * state, so what fill_drive_tree and expand_tree_node write there is what ticked_paths returns.
 */
#include "kst/custom_scan_tree.h"

#include <windows.h>

#include <cwctype>
#include <set>

#include "util/find_handle.h"

namespace kst {
namespace {

// In characters: 26 drives at four each ("C:\" and its null) plus the final null take 105.
constexpr DWORD drive_strings_size = 1024;

bool is_sub_folder(const WIN32_FIND_DATAW& found)
{
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const std::wstring name = found.cFileName;
    // Folders below a root list these two as well; let through, a folder without sub-folders would
    // seem to have some.
    return name != L"." && name != L"..";
}

// Calls back for each sub-folder until the callback returns false.
template <class Callback> void for_each_sub_folder(const std::wstring& path, Callback callback)
{
    WIN32_FIND_DATAW found;
    const util::find_handle find(FindFirstFileW(join_path(path, L"*.*").c_str(), &found));
    // A folder that cannot be listed gives no callbacks, so has_sub_folders answers false for it.
    if (!find.valid()) return;
    do {
        if (is_sub_folder(found) && !callback(found.cFileName)) return;
    } while (FindNextFileW(find.get(), &found));
}

htmlayout::element make_node(const char* tag, const std::wstring& path, const std::wstring& caption)
{
    htmlayout::element node = htmlayout::element::create(tag);
    node.set_attribute("path", path);
    node.append(htmlayout::element::create("caption", caption));
    return node;
}

std::wstring without_trailing_separators(std::wstring text)
{
    while (!text.empty() && (text.back() == L'\\' || iswspace(text.back()))) text.pop_back();
    return text;
}

} // namespace

std::vector<std::wstring> list_sub_folders(const std::wstring& path)
{
    std::vector<std::wstring> names;
    for_each_sub_folder(path, [&](const wchar_t* name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

bool has_sub_folders(const std::wstring& path)
{
    bool found = false;
    for_each_sub_folder(path, [&](const wchar_t*) {
        found = true;
        return false;
    });
    return found;
}

std::wstring join_path(const std::wstring& path, const std::wstring& name)
{
    // "C:\" and "Data" give "C:\Data"; "C:\Data" and "Old" give "C:\Data\Old".
    if (!path.empty() && path.back() == L'\\') return path + name;
    return path + L"\\" + name;
}

void fill_drive_tree(htmlayout::element tree, bool network_drives)
{
    tree.set_text(std::wstring());
    wchar_t drives[drive_strings_size] = {};
    const DWORD length = GetLogicalDriveStringsW(drive_strings_size, drives);
    // Zero is a failure, and a result of the buffer's size or more is the size needed, with no
    // list delivered. The tree then stays empty.
    if (length == 0 || length >= drive_strings_size) return;
    // Each drive after the last one added: a network drive left out takes no place.
    for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1) {
        if (!network_drives && GetDriveTypeW(drive) == DRIVE_REMOTE) continue;
        // "C:\" is cut to "C:" for the caption; the path gets its backslash back, because "C:"
        // alone means the current folder of that drive.
        const std::wstring name = without_trailing_separators(drive);
        tree.append(make_node("options", name + L"\\", name));
    }
}

void expand_tree_node(htmlayout::element node, const htmlayout::element& options)
{
    if (!lies_inside(node, options)) return;
    const std::wstring path = node.get_attribute("path");
    if (path.empty() || !node.get_state(QLH_STATE_EXPANDED)) return;
    const std::vector<std::wstring> names = list_sub_folders(path);
    if (names.empty()) return;

    // Paths compared as they stand: a folder name may hold "]" or quotes.
    std::set<std::wstring> present;
    // The caption is a child too, but its entry matches no folder, since it has no path and a
    // joined path is never empty.
    for (unsigned i = 0, count = node.children_count(); i < count; ++i)
        present.insert(node.child(i).get_attribute("path"));
    // Only nodes added below take over the tick; those already present keep the state the user
    // gave them.
    const bool ticked = node.get_attribute("check") == L"on";
    for (const std::wstring& name : names) {
        const std::wstring full = join_path(path, name);
        // Expanding again adds just the folders that are new since the last time.
        if (!present.insert(full).second) continue;
        htmlayout::element child = make_node(has_sub_folders(full) ? "options" : "option", full, name);
        if (ticked) child.set_attribute("check", L"on");
        node.append(child);
    }
}

std::vector<std::wstring> ticked_paths(const htmlayout::element& tree)
{
    std::vector<std::wstring> paths;
    // Nested ticks are not merged: a ticked folder is returned even when its ticked drive is too.
    for (const htmlayout::element& node : tree.find_all("[check=on]"))
        paths.push_back(node.get_attribute("path"));
    return paths;
}

bool lies_inside(const htmlayout::element& he, const htmlayout::element& ancestor)
{
    if (!ancestor) return false;
    // The walk starts at the element itself, so an element lies inside itself; a null one gives
    // false.
    for (htmlayout::element at = he; at; at = at.parent())
        if (at == ancestor) return true;
    return false;
}

} // namespace kst
