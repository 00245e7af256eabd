#pragma once
// The maintenance commands that do more than one call, one function each, run by
// command_line::execute on the host's thread. An exception ends the command line.
#include <string>

namespace kst {

void perform_default_command();                        // "/default"
void perform_check_command();                          // "/check"
void perform_import_command(const std::wstring& file); // "/import <file>"
void stop_watch_service();                             // "/stopwatchservice"
void collect_support_logs();                           // "/collectlogs"

} // namespace kst
