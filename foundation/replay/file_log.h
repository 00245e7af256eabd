#pragma once
// The library's standard log set-up: a named log writing "<folder>Logs\<name>.log.txt"
// (1 MiB, one numbered copy) and a proxy that sends every front-end line into it
// with "[<process id>] " in front.
#include <string>

namespace replay {

class log_dispatcher;

// `settings_folder` is the product's settings folder (per-user or machine-wide, as
// the caller chooses); its "Logs" sub-folder is created with its parents. The named
// log is emptied first. Throws when the folder or the file cannot be made.
void setup_file_log(log_dispatcher& named_log, const std::wstring& name, const std::wstring& settings_folder);

// Shuts the front end down (errors ignored), then deletes the named log's listeners.
void destroy_file_log(log_dispatcher& named_log);

} // namespace replay
