/*
 * Creates folder chains, lists folders, deletes trees and finds the temporary folder through Win32
 * calls. Creation climbs from the wanted folder to the nearest existing parent and makes the
 * missing ones on the way back. Listing and deletion walk downwards by calling themselves for
 * subfolders and do not follow links met on the way. Recursive creation reports Win32 failures by
 * exception, while deletion returns false and the listing and temporary folder calls return an
 * empty result.
 */
#include "util/directory.h"

#include <windows.h>

#include <system_error>

#include "util/find_handle.h"

namespace util {

namespace {

bool is_folder(const WIN32_FIND_DATAA& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Junctions and symbolic links: what they point at is not ours to list or delete.
bool is_link(DWORD attributes)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // count as a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Length of the part of a path that is not created: "C:", "C:\" or "\\server\share".
size_t root_length(const std::wstring& path)
{
    // "C:\a" gives 3, while "C:a", relative to the drive's current folder, gives 2.
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // For "\\srv\share\a" the server ends at 5 and the share at 11, so 11 characters are root.
        // Without a share name the whole path is.
        size_t server_end = path.find_first_of(L"\\/", 2);
        if (server_end == std::wstring::npos) return path.size();
        size_t share_end = path.find_first_of(L"\\/", server_end + 1);
        return share_end == std::wstring::npos ? path.size() : share_end;
    }
    return 0;
}

[[noreturn]] void throw_folder_error(DWORD error)
{
    throw std::system_error(static_cast<int>(error), std::system_category(), "create_directory");
}

// Creates the missing folders of the chain, the parents first.
void create_folder_chain(const std::wstring& folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
        // Something that is not a folder already has this name, so nothing can be created here or
        // below.
        throw_folder_error(ERROR_ALREADY_EXISTS);
    }
    size_t end = folder.size();
    while (end > 0 && !is_separator(folder[end - 1])) --end; // the last name
    while (end > 0 && is_separator(folder[end - 1])) --end;  // its separators
    // Ends the climb at the root: "C:\a\b" leaves "C:\a", length 4 against a root of 3, and
    // recurses; "C:\a" leaves "C:", length 2, and does not.
    if (end > root_length(folder)) create_folder_chain(folder.substr(0, end));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return;
    // Read before the next Win32 call, which may replace the error code.
    const DWORD error = GetLastError();
    // Made meanwhile by someone else is as good as made here.
    const DWORD now = GetFileAttributesW(folder.c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
        return;
    throw_folder_error(error);
}

} // namespace

bool create_directory(const std::wstring& path, bool recursive)
{
    // The two modes differ for a folder that already exists: this one returns false, the recursive
    // one true.
    if (!recursive) return CreateDirectoryW(path.c_str(), nullptr) != 0;
    std::wstring folder = path;
    // A trailing separator would leave an empty last element ("C:\" itself keeps its own).
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return false;
    create_folder_chain(folder);
    return true;
}

void create_parent_directory(const std::wstring& file_path)
{
    size_t last = file_path.rfind(L'\\');
    // A bare file name or one directly under a leading backslash has no parent to create.
    // "C:\a\b.txt" goes on with "C:\a".
    if (last == std::wstring::npos || last == 0) return;
    create_directory(file_path.substr(0, last), true);
}

std::string with_trailing_backslash(const std::string& path)
{
    if (!path.empty() && path.back() == '\\') return path;
    return path + "\\";
}

// The folder must end with a separator, since pattern and subfolder names are appended directly.
// Returned names carry no path, even those from subfolders, and a folder's own entries come before
// those found deeper. The pattern also filters subfolders: with "*.txt", only folders matching it
// are entered.
std::vector<std::string> list_directory(const std::string& folder, const std::string& pattern,
                                        bool directories, bool files, bool recurse)
{
    std::vector<std::string> names;
    std::vector<std::string> subfolders;
    WIN32_FIND_DATAA entry;
    find_handle search(FindFirstFileA((folder + pattern).c_str(), &entry));
    if (!search.valid()) return names;
    do {
        if (is_folder(entry)) {
            // Leaves out "." and "..", which would recurse without end, and also other folders
            // whose names start with a dot.
            if (entry.cFileName[0] == '.') continue;
            if (directories) names.push_back(entry.cFileName);
            // A link to a parent would make the listing endless.
            if (recurse && !is_link(entry.dwFileAttributes)) subfolders.push_back(entry.cFileName);
        } else if (files) {
            names.push_back(entry.cFileName);
        }
    } while (FindNextFileA(search.get(), &entry));
    for (const auto& name : subfolders) {
        std::vector<std::string> inner =
            list_directory(folder + name + "\\", pattern, directories, files, recurse);
        names.insert(names.end(), inner.begin(), inner.end());
    }
    return names;
}

bool delete_directory_tree(const std::string& path)
{
    std::string folder = path;
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += "\\";
    // A link is removed itself; the folder it points at keeps its files.
    if (is_link(GetFileAttributesA(folder.substr(0, folder.size() - 1).c_str())))
        return RemoveDirectoryA(folder.c_str()) != 0;
    {
        WIN32_FIND_DATAA entry;
        find_handle search(FindFirstFileA((folder + "*").c_str(), &entry));
        if (!search.valid()) return false;
        do {
            std::string full = folder + entry.cFileName;
            if (is_folder(entry)) {
                if (entry.cFileName[0] == '.') continue;
                if (is_link(entry.dwFileAttributes))
                    RemoveDirectoryA(full.c_str());
                else
                    delete_directory_tree(full);
            } else {
                // Single failures are not reported here; whatever remains makes the final
                // RemoveDirectoryA fail, and that becomes the result.
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search.get(), &entry));
    } // the search handle must be closed before the folder can go
    return RemoveDirectoryA(folder.c_str()) != 0;
}

bool delete_directory_tree(const std::wstring& path)
{
    std::wstring folder = path;
    if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/')) folder += L"\\";
    if (is_link(GetFileAttributesW(folder.substr(0, folder.size() - 1).c_str())))
        return RemoveDirectoryW(folder.c_str()) != 0;
    {
        WIN32_FIND_DATAW entry;
        find_handle search(FindFirstFileW((folder + L"*").c_str(), &entry));
        if (!search.valid()) return false;
        do {
            const std::wstring name = entry.cFileName;
            // Compares whole names, so a folder such as ".cache" is deleted with the rest.
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (is_link(entry.dwFileAttributes))
                    RemoveDirectoryW(full.c_str());
                else
                    delete_directory_tree(full);
            } else if (!DeleteFileW(full.c_str()) && (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
                // DeleteFileW refuses read-only files, so the attribute is cleared and the
                // deletion tried once more.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(search.get(), &entry));
    } // the search handle must be closed before the folder can go
    return RemoveDirectoryW(folder.c_str()) != 0;
}

std::wstring temp_folder_w()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // On success the length excludes the terminator; a larger value is the buffer size needed, and
    // the buffer then holds no usable path.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(buffer, length);
}

std::string temp_folder()
{
    char buffer[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    // This buffer is one character shorter than the wide one, so a length equal to MAX_PATH
    // already means it did not fit.
    if (length == 0 || length >= MAX_PATH) return std::string();
    return std::string(buffer, length);
}

} // namespace util
