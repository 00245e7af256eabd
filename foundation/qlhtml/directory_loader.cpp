#include "qlhtml/directory_loader.h"

#include <windows.h>

#include "replay/exception.h"
#include "util/file_handle.h"

namespace qlhtml {

namespace {

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool begins_with_res(const std::wstring& url)
{
    return url.size() >= 4 && CompareStringOrdinal(url.c_str(), 4, L"res:", 4, TRUE) == CSTR_EQUAL;
}

// Windows drops trailing dots and blanks from a path segment, so "..." and ".. " climb
// like "..": any segment made of two or more dots, blanks after them, is refused.
bool climbs(const std::wstring& segment)
{
    size_t end = segment.find_last_not_of(L' ');
    if (end == std::wstring::npos) return false;
    size_t dots = end + 1;
    return dots >= 2 && segment.find_first_not_of(L'.') >= dots;
}

// A URL must name a file below the folder: no rooted ("\x", "\\server"), drive ("C:x"),
// stream ("a:b") or device form, and no segment that climbs out.
bool stays_inside(const std::wstring& url)
{
    if (url.empty() || is_separator(url[0])) return false;
    if (url.find(L':') != std::wstring::npos) return false;
    size_t begin = 0;
    while (begin <= url.size()) {
        size_t end = begin;
        while (end < url.size() && !is_separator(url[end])) ++end;
        if (climbs(url.substr(begin, end - begin))) return false;
        begin = end + 1;
    }
    return true;
}

[[noreturn]] void cannot_open(const std::wstring& url)
{
    throw replay::exception_w(L"failed to open html resource: '%s'", url.c_str());
}

} // namespace

directory_loader::directory_loader(const std::wstring& folder) : folder_(folder)
{
    if (folder_.empty() || folder_.back() != L'\\') folder_ += L'\\';
}

int directory_loader::load(const std::wstring& url, std::vector<unsigned char>& bytes)
{
    if (begins_with_res(url)) return 0;
    if (!stays_inside(url)) cannot_open(url);

    std::wstring path = folder_ + url;
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    util::file_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart > MAXDWORD) cannot_open(url);
    std::vector<unsigned char> read(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!read.empty() &&
        (!ReadFile(file.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr) ||
         got != read.size()))
        cannot_open(url);
    bytes.swap(read);
    return 0;
}

directory_loader make_html_directory_loader(const std::wstring& module_folder)
{
    std::wstring folder = module_folder;
    if (folder.empty() || !is_separator(folder.back())) folder += L'\\';
    return directory_loader(folder + L"html");
}

} // namespace qlhtml
