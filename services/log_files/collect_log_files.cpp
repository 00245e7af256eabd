/*
 * Runs one collection and tells the user the outcome in a message box. collect_log_files drives a
 * log_files_collector, takes the archive name and the warnings from it afterwards, and passes
 * non-empty warnings to show_warnings_file before the completion box appears. Errors of the
 * collection go through one lambda that logs and shows the same text. A warnings file that cannot
 * be written or opened is only logged, so the completion box still follows.
 */
#include "log_files/collect_log_files.h"

#include <windows.h>

#include <exception>
#include <new>

#include "config/folders.h"
#include "log_files/log_files_collector.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/unicode.h"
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
        // Expects bare line feeds, as the texts built here use: "a\nb" becomes the mark, a, CR,
        // LF, b.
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
    // CloseHandle stands first so that the handle is closed after a failed or short write too; the
    // result is true only if both steps succeeded.
    return CloseHandle(file) && ok;
}

} // namespace

std::wstring collection_failure_text()
{
    try {
        // Rethrows the exception being handled to sort it by type; with none active this would end
        // the process through std::terminate. bad_alloc derives from std::exception and so must be
        // caught first.
        throw;
    } catch (const std::bad_alloc&) {
        return L"There is not enough memory to collect the log files.";
    } catch (const std::exception& e) {
        return replay::unicode::to_wide(e.what(), CP_ACP);
    } catch (...) {
        return L"Unexpected exception.";
    }
}

void show_warnings_file(const std::wstring& warnings)
{
    const std::wstring temp = util::temp_folder_w();
    if (temp.empty()) {
        // Never a relative "Warnings.txt" in the current directory.
        replay::log_error("Warnings.txt not written: the temporary folder cannot be determined");
        return;
    }
    const std::wstring path = temp + L"Warnings.txt";
    DeleteFileW(path.c_str());
    const std::wstring text =
        L"The following warning(s) logged while collecting log files: \n" + warnings + L"\n";
    if (!write_file(path, file_text(text))) {
        const DWORD error = GetLastError();
        replay::log_error_w(L"Failed to write %s: %s", path.c_str(),
                            util::system_error_text_w(error, path).c_str());
        return;
    }
    if (!util::current_launcher().shell_open(path, std::wstring())) {
        const DWORD error = GetLastError();
        replay::log_error_w(L"Failed to open %s: %s", path.c_str(),
                            util::system_error_text_w(error, path).c_str());
    }
}

void collect_log_files()
{
    const std::wstring brand = config::brand_folder_name();
    replay::log_info_w(L"collect_log_files(): brand name: %s", brand.c_str());
    const auto failed = [](const std::wstring& reason) {
        const std::wstring text = L"Failed to collect log files. " + reason;
        replay::log_error_w(L"%s", text.c_str());
        MessageBoxW(nullptr, text.c_str(), L"Error Collecting Log Files", MB_OK);
    };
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
        // Caught ahead of the general handler so that the wide message, which may hold paths in
        // any script, is shown without a code page conversion.
        failed(e.message_w());
    } catch (const std::exception&) {
        // Out of memory and the like: the user is told too, not only the log.
        failed(collection_failure_text());
    }
}

} // namespace log_files
