/*
 * Decides which folders and files a scan passes over. The constructor brings the exclusions and
 * extensions into one lower-case form, and each query brings its path into the same form, so plain
 * string comparison is enough. skips_file checks the excluded files first, then the parent folder
 * through skips_folder, and the extension list last.
 */
#include "scan_filter.h"

#include <windows.h>

namespace standins::engine::host {
namespace {

std::wstring lower(std::wstring text)
{
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

} // namespace

// Turns "C:/Temp/Sub/" into "c:\temp\sub". Three characters are kept at least, so the root "c:\"
// does not lose its separator.
std::wstring scan_filter::normalized(const std::wstring& path)
{
    std::wstring p = lower(path);
    for (auto& c : p) {
        if (c == L'/') c = L'\\';
    }
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

scan_filter::scan_filter(const settings_value& settings, const exclusions_value& exclusions,
                         bool use_extensions)
    : use_extensions_(use_extensions)
{
    if (settings.use_exclusions) {
        for (const auto& f : exclusions.folders) {
            if (!f.empty()) folders_.push_back(normalized(f));
        }
        for (const auto& f : exclusions.files) {
            if (!f.name.empty()) files_.push_back(normalized(f.name));
        }
    }
    for (const auto& e : settings.extensions) {
        std::wstring ext = lower(e);
        if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
        extensions_.push_back(ext);
    }
}

bool scan_filter::skips_folder(const std::wstring& folder) const
{
    std::wstring p = normalized(folder);
    for (const auto& f : folders_) {
        // A prefix counts only at a separator: "c:\temp" covers "c:\temp\a" but not
        // "c:\temporary", where the character at index 7 is "o".
        if (p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                       (p[f.size()] == L'\\' || f.back() == L'\\')))
            return true;
    }
    return false;
}

bool scan_filter::skips_file(const std::wstring& path) const
{
    std::wstring p = normalized(path);
    for (const auto& f : files_) {
        if (p == f) return true;
    }
    size_t slash = p.rfind(L'\\');
    if (slash != std::wstring::npos && skips_folder(p.substr(0, slash))) return true;
    if (!use_extensions_) return false;
    size_t dot = p.rfind(L'.');
    // A dot before the last separator belongs to a folder name, as in "c:\a.b\readme". Such a file
    // has no extension and is skipped when the list is in use.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return true;
    std::wstring ext = p.substr(dot + 1);
    for (const auto& e : extensions_) {
        if (e == ext) return false;
    }
    return true;
}

} // namespace standins::engine::host
