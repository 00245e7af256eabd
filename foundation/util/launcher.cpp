/*
 * Wraps the Win32 calls that start programs and picks the object through which callers reach them.
 * current_launcher returns the replacement held in replaced_launcher, or a static system launcher
 * when that is null. The replacement is not owned here: whoever sets it must keep it alive until
 * it is taken out again.
 */
#include "util/launcher.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

namespace util {

namespace {

std::atomic<launcher*> replaced_launcher{nullptr};

} // namespace

bool launcher::create_process(const std::wstring& command_line)
{
    // The qualified name bypasses virtual dispatch: a derived class that overrides only
    // start_process does not change create_process.
    HANDLE process = launcher::start_process(command_line);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

HANDLE launcher::start_process(const std::wstring& command_line)
{
    std::wstring writable = command_line; // CreateProcessW may write into its command line
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    // The caller receives only the process handle, so the thread handle must be closed here.
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool launcher::shell_execute_elevated(const std::wstring& program, const std::wstring& parameters)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return false;
    // The handle can be null even on success, for example when no new process was started.
    if (info.hProcess) CloseHandle(info.hProcess);
    return true;
}

bool launcher::shell_open(const std::wstring& file, const std::wstring& parameters)
{
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    // The HINSTANCE is really a number: 2, for example, means that the file was not found.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

launcher& current_launcher()
{
    static launcher system_launcher;
    launcher* replaced = replaced_launcher.load();
    return replaced ? *replaced : system_launcher;
}

launcher* set_launcher(launcher* replacement)
{
    return replaced_launcher.exchange(replacement);
}

} // namespace util
