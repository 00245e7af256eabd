#pragma once
// Where the engine lives, overridable per process through environment variables so that
// tests running side by side in one Wine prefix each get an engine of their own:
//   DULMARIC_PIPE      pipe name (a bare name goes under \\.\pipe\)
//   DULMARIC_DATA      host's data folder (state file, quarantine, signature list)
//   DULMARIC_TRACE     file the host appends its trace of entry-point calls to
//   DULMARIC_LOG_DIR   engine's log folder (default: from the brand registry key)
//   DULMARIC_WATCH     folders real-time protection watches from the start, ';'-separated
#include <string>
#include <vector>

namespace standins::engine::environment {

std::wstring variable(const wchar_t* name);

// \\.\pipe\Ebrenwold.Dulmaric.Engine unless DULMARIC_PIPE says otherwise.
std::wstring pipe_name();
std::wstring full_pipe_name(const std::wstring& name);

// Folders end without a backslash.
std::wstring data_folder();
std::wstring trace_path();
// The per-machine data folder + company name from HKLM\SOFTWARE\Tessaline\Brand "Company"
// + "\Logs"; empty when it cannot be determined.
std::wstring log_folder();
std::vector<std::wstring> watch_folders();

// The process id after "--parent-pid" on the command line (a stand-in ends with that
// process); 0 without one.
unsigned long parent_pid_argument();

} // namespace standins::engine::environment
