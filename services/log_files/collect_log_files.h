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
// Files" for a replay::exception_w or another std::exception of the collection, out of
// memory included). Other exceptions pass.
void collect_log_files();

// Inside a catch block of a std::exception that ended a collection: the reason told to
// the user ("There is not enough memory to collect the log files." for bad_alloc).
std::wstring collection_failure_text();

// Replaces the temporary folder's "Warnings.txt" (UTF-16 with a byte-order mark) with a
// heading and the warnings, and opens it with the shell. Failures are logged.
void show_warnings_file(const std::wstring& warnings);

} // namespace log_files
