#pragma once
// The maintenance command's log collection ("/collectlogs"): the brand's support archive
// with a message box that tells the user where it lies, and the warnings file shown
// when something could not be collected.
#include <string>

namespace log_files {

// The last sentence of a completion text when there were warnings.
constexpr const wchar_t* review_warnings_text =
    L"Please review Warnings.txt file stored in your temp folder.";

// Collects, then shows "Collecting Log Files Complete" (or "Error Collecting Log
// Files" for a replay::exception_w of the collection). Other exceptions pass.
void collect_log_files();

// Replaces the temporary folder's "Warnings.txt" (UTF-16 with a byte-order mark) with a
// heading and the warnings, and opens it with the shell. Failures are logged.
void show_warnings_file(const std::wstring& warnings);

} // namespace log_files
