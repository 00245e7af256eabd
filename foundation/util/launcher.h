#pragma once
// The system calls by which the product starts programs, behind one replaceable object,
// so that tests can play what the test system cannot show (an elevation demand) and
// keep a browser from really starting. Each operation behaves like the Win32 call it
// wraps: false on failure with the reason in GetLastError().
#include <windows.h>

#include <string>

namespace util {

class launcher {
public:
    virtual ~launcher() = default;

    // CreateProcessW with no application name, no inherited handles, no creation flags
    // and this process's own startup information; both returned handles are closed.
    virtual bool create_process(const std::wstring& command_line);

    // The same, keeping the new process's handle for the caller (who closes it); null on
    // failure.
    virtual HANDLE start_process(const std::wstring& command_line);

    // ShellExecuteExW with the verb "runas", shown normally; the returned process handle
    // is closed.
    virtual bool shell_execute_elevated(const std::wstring& program, const std::wstring& parameters);

    // ShellExecuteW with the verb "open", shown normally; true when it returns more than 32.
    virtual bool shell_open(const std::wstring& file, const std::wstring& parameters);
};

// The launcher in use: the system's own unless one was set.
launcher& current_launcher();

// Puts a launcher in place (null puts the system's own back); returns the previous one,
// null when that was the system's own. For tests, on one thread.
launcher* set_launcher(launcher* replacement);

} // namespace util
