#pragma once
// Launching and naming helpers that only the tray program uses.
#include <string>

// Starts the file through the shell's "open" verb (no box from the shell) without waiting
// for the started program: 0, or the system's error code.
unsigned long shell_start(const std::wstring& file, const std::wstring& parameters);

// Opens the file through the shell's "open" verb without waiting for the started
// program. Returns true; a failure is logged and thrown as replay::exception_w
// naming the file, the parameters and the system's error text.
bool shell_open_file(const std::wstring& file, const std::wstring& parameters);

// The running program's folder, without a trailing backslash; empty when its name
// cannot be read.
std::wstring program_folder();

// The system's text of a Win32 error code in the user's language, line break kept;
// empty when the system has none.
std::wstring system_error_message(unsigned long code);
