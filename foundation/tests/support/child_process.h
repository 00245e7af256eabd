#pragma once
// Cross-process tests: a test program starts copies of itself that run a named
// child function instead of the tests.
#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

using child_function = int (*)(const std::vector<std::wstring>& args);

// Registers a child body under a name; use TEST_CHILD below.
struct child_registration {
    child_registration(const char* name, child_function body);
};

// Runs when the program was started as a child; returns -1 when it was not.
int run_child_if_requested();

// A started copy of this program running the child body `name`.
class child_process {
public:
    child_process(const std::string& name, const std::vector<std::wstring>& args = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Waits for the end; returns the exit code, or -1 on time-out (the child is then killed).
    int wait(DWORD timeout_ms = 60000);
    HANDLE handle() const { return process_; }
    DWORD id() const { return id_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// CreateProcessW, tried again a few times when Wine fails it with ERROR_INTERNAL_ERROR, as
// it now and then does while the machine is busy. False with the last error set otherwise.
bool create_process(std::wstring& command_line, bool inherit_handles, DWORD flags, void* environment,
                    STARTUPINFOW& startup, PROCESS_INFORMATION& process);

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quote_argument(const std::wstring& arg);

// A fresh empty folder under the temp folder, removed with its content at the end.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::wstring& path() const { return path_; } // ends with a backslash
    std::wstring file(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

std::wstring module_path();

} // namespace test_support

#define TEST_CHILD(name)                                                                                     \
    static int test_child_##name(const std::vector<std::wstring>& args);                                     \
    static ::test_support::child_registration test_child_registration_##name(#name, test_child_##name);      \
    static int test_child_##name(const std::vector<std::wstring>& args)
