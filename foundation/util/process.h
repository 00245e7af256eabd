#pragma once
// Starting programs from a command line.
#include <string>

namespace util {

// Starts the command line (logged first as "Executing command: %s"). When the program
// needs elevation, it is started again through the shell's "runas" verb. True when the
// program was started; failures are logged, never thrown.
bool run_command_line(const std::wstring& command_line);

// A command line of a program path and its arguments, with the path in quotes: without
// them CreateProcessW tries "C:\Program.exe" for "C:\Program Files\...".
std::wstring make_command_line(const std::wstring& program, const std::wstring& arguments);

// One argument in quotes, escaped so that the started program reads it back exactly
// (CommandLineToArgvW rules: backslashes before a quote and at the end doubled, quotes
// escaped).
std::wstring quote_argument(const std::wstring& argument);

} // namespace util
