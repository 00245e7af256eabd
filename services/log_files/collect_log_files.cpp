#include "log_files/collect_log_files.h"

#include <windows.h>

#include "config/folders.h"
#include "log_files/log_files_collector.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "util/directory.h"
#include "util/launcher.h"
#include "util/system_error.h"

namespace log_files {
namespace {

// Wide text as the file's bytes: a byte-order mark, then UTF-16 with CR LF line breaks,
// so that the simplest text editor shows the lines.
std::wstring file_text(const std::wstring& text)
{
    std::wstring out(1, L'\xFEFF');
    for (wchar_t c : text) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

bool write_file(const std::wstring& path, const std::wstring& text)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), size, &written, nullptr) && written == size;
    return CloseHandle(file) && ok;
}

} // namespace

void show_warnings_file(const std::wstring& warnings)
{
    const std::wstring path = util::temp_folder_w() + L"Warnings.txt";
    DeleteFileW(path.c_str());
    const std::wstring text =
        L"The following warning(s) logged while collecting log files: \n" + warnings + L"\n";
    if (!write_file(path, file_text(text))) {
        const DWORD error = GetLastError();
        replay::log_error_w(L"Failed to write %s: %s", path.c_str(),
                            util::system_error_text_w(error).c_str());
        return;
    }
    if (!util::current_launcher().shell_open(path, std::wstring())) {
        const DWORD error = GetLastError();
        replay::log_error_w(L"Failed to open %s: %s", path.c_str(), util::system_error_text_w(error).c_str());
    }
}

void collect_log_files()
{
    const std::wstring brand = config::brand_folder_name();
    replay::log_info_w(L"collect_log_files(): brand name: %s", brand.c_str());
    try {
        log_files_collector collector;
        collector.set_brand(brand);
        collector.collect();
        std::wstring text = L"Log files were collected and the resulting zip archive " +
                            collector.zip_file_name() + L" was placed on your desktop. ";
        const std::wstring warnings = collector.warnings();
        if (!warnings.empty()) {
            show_warnings_file(warnings);
            text += review_warnings_text;
        }
        MessageBoxW(nullptr, text.c_str(), L"Collecting Log Files Complete", MB_OK);
    } catch (const replay::exception_w& e) {
        const std::wstring text = L"Failed to collect log files. " + e.message_w();
        replay::log_error_w(L"%s", text.c_str());
        MessageBoxW(nullptr, text.c_str(), L"Error Collecting Log Files", MB_OK);
    }
}

} // namespace log_files
