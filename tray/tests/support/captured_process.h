#pragma once
// Runs a program with extra environment variables and its standard output and error
// written to one file, and hands back what it printed.
#include <windows.h>

#include <map>
#include <string>

namespace tray_test {

struct captured_result {
    int exit_code = -1; // -1: did not end in time (it was then killed)
    std::string output; // standard output and error, as written
};

// `environment`: variables to set (an empty value sets the variable to the empty
// string); the rest of this process's environment is passed on.
captured_result run_captured(const std::wstring& command_line,
                             const std::map<std::wstring, std::wstring>& environment, DWORD timeout_ms);

// This process's environment with the given variables set or replaced, as a block for
// CreateProcessW (CREATE_UNICODE_ENVIRONMENT).
std::wstring environment_block(const std::map<std::wstring, std::wstring>& environment);

} // namespace tray_test
