#pragma once
// Folder helpers: creation, listing, deletion and the temporary folder.
#include <string>
#include <vector>

namespace util {

// Without recursive, one CreateDirectoryW (true only when it succeeds). With recursive,
// the whole chain is created and an existing folder is no failure; a path that exists
// but is not a folder, or a folder that cannot be made, throws std::system_error with
// the system's error code.
bool create_directory(const std::wstring& path, bool recursive);

// Creates, recursively, the folder part (before the last "\") of a file path.
void create_parent_directory(const std::wstring& file_path);

std::string with_trailing_backslash(const std::string& path);

// Names matching folder + pattern (folder ends with "\"); folders whose names begin
// with "." are skipped. With recurse, each matching folder's own list follows, as bare
// names; junctions and folder links are listed but never entered.
std::vector<std::string> list_directory(const std::string& folder, const std::string& pattern,
                                        bool directories, bool files, bool recurse);

// Deletes the files and the subfolders (except those whose names begin with ".") and
// then the folder; false when the folder cannot be listed or removed. A junction or
// folder link is removed itself, never entered.
bool delete_directory_tree(const std::string& path);
// The same on a wide path, where everything goes: folders such as ".cache" and
// read-only files would otherwise keep the tree from being removed.
bool delete_directory_tree(const std::wstring& path);

std::string temp_folder();
// The same as wide text, for user folders the ANSI code page cannot name.
std::wstring temp_folder_w();

} // namespace util
