#include "util/directory.h"

#include <windows.h>

#include <boost/filesystem/operations.hpp>

#include "util/find_handle.h"

namespace util {

namespace {

bool is_folder(const WIN32_FIND_DATAA& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Junctions and symbolic links: what they point at is not ours to list or delete.
bool is_link(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

bool create_directory(const std::wstring& path, bool recursive)
{
    if (!recursive) return CreateDirectoryW(path.c_str(), nullptr) != 0;
    std::wstring folder = path;
    // A trailing separator would leave an empty last element ("C:\" itself keeps its own).
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return false;
    boost::filesystem::create_directories(boost::filesystem::path(folder));
    return true;
}

void create_parent_directory(const std::wstring& file_path)
{
    size_t last = file_path.rfind(L'\\');
    if (last == std::wstring::npos || last == 0) return;
    create_directory(file_path.substr(0, last), true);
}

std::string with_trailing_backslash(const std::string& path)
{
    if (!path.empty() && path.back() == '\\') return path;
    return path + "\\";
}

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
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (is_link(entry.dwFileAttributes))
                    RemoveDirectoryW(full.c_str());
                else
                    delete_directory_tree(full);
            } else if (!DeleteFileW(full.c_str()) && (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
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
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(buffer, length);
}

std::string temp_folder()
{
    char buffer[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return std::string(buffer, length);
}

} // namespace util
