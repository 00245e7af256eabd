#pragma once
// The engine's log folder (common application data + the brand key's "Company" +
// "\Logs"): its path, its "*.log" files with their dates, the wait for a deletion the
// engine performs, and opening one of its files. Failures throw a plain std::wstring
// with the text the user or the log sees.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace log_files {

// File name (as the file system gives it) -> last write time in local time.
using log_file_list = std::map<std::wstring, SYSTEMTIME>;

// Empty when the folder cannot be determined: the reason is logged, or put in *error
// for a caller that reports it itself.
std::wstring get_log_dir_path(std::wstring* error = nullptr);

// Replaces the list's content with the folder's "*.log" files (folders skipped).
// Throws when the folder cannot be reached or searched, or the search breaks off.
void read_log_file_list(log_file_list& list);

// Same names with the same times.
bool log_file_lists_equal(const log_file_list& a, const log_file_list& b);

// Called after the engine was asked to delete the file: checks every 200 ms whether it
// is gone and then erases it from the list; throws after 16 s, and at once when the
// folder is unknown (log_file_removal). Blocks: not for a GUI thread.
void wait_for_log_file_removal(const std::wstring& name, log_file_list& list);

// Opens the folder's file with the program the shell associates with it.
void open_log_file(const std::wstring& name);

// Seconds since 1970 of a local time, daylight saving time as it was at that time.
int64_t timeTFromSystemTime(const SYSTEMTIME& local);

} // namespace log_files
