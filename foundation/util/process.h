#pragma once
// Starting programs from a command line.
#include <string>

namespace util {

// Starts the command line (logged first as "Executing command: %s"). When the program
// needs elevation, it is started again through the shell's "runas" verb. True when the
// program was started; failures are logged, never thrown.
bool run_command_line(const std::wstring& command_line);

// One kind of program the product starts on request (the suite launcher for an update,
// the one for the user interface): while the program this object started last is still
// running, a new request starts nothing and is logged, so that a flood of requests from
// other processes cannot start a flood of programs.
class single_launch {
public:
    explicit single_launch(std::wstring kind);
    ~single_launch();
    single_launch(const single_launch&) = delete;
    single_launch& operator=(const single_launch&) = delete;

    // Runs the command line as run_command_line does, unless the last one still runs.
    // True when started.
    bool run(const std::wstring& command_line);

private:
    std::wstring kind_;
    void* process_ = nullptr; // the last one started directly (not through the shell)
};

// A command line of a program path and its arguments, with the path in quotes: without
// them CreateProcessW tries "C:\Program.exe" for "C:\Program Files\...".
std::wstring make_command_line(const std::wstring& program, const std::wstring& arguments);

// One argument in quotes, escaped so that the started program reads it back exactly
// (CommandLineToArgvW rules: backslashes before a quote and at the end doubled, quotes
// escaped).
std::wstring quote_argument(const std::wstring& argument);

} // namespace util
