/*
 * Decides whether this process is the first tray, reaches the running one if it is not, and sets
 * up the log. A true result from create_tray_mutex is the case
 * forward_command_line_to_running_tray handles: it polls for a window whose class name is built
 * from the same product name as the mutex, then sends the command line there. initialize_tray_log
 * tries log files first and turns to the Windows event log when they raise a replay::exception.
 */
#include "tray_startup.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "Toolkit/system_event_log.h"
#include "config/folders.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/log/file.h"
#include "util/environment.h"
#include "util/directory.h"
#include "util/system_error.h"

namespace {

constexpr std::uint64_t main_log_max_size = 1024 * 1024;
constexpr std::uint64_t extra_log_max_size = 5 * 1024 * 1024;

// Released by the system when the process ends: the running tray holds it until then.
HANDLE tray_mutex = nullptr;

// The main log is added before the environment variable is read, so trouble with the extra log
// leaves the main one attached when the exception reaches initialize_tray_log.
void attach_log_files()
{
    const std::wstring folder = config::user_data_folder() + L"Logs";
    try {
        util::create_directory(folder, true);
    } catch (const std::exception&) {
        // The file sink below names the problem when the folder is unusable.
    }
    replay::add_global_log_listener(
        std::make_unique<replay::log::file>(folder + L"\\Tray", main_log_max_size, 1).release());

    const std::wstring extra = util::environment_value(L"KST_TRAY_LOG_FILE");
    if (extra.empty()) return;
    replay::add_global_log_listener(
        std::make_unique<replay::log::file>(extra, extra_log_max_size, 1).release());
    replay::log_info("%s", "");
    replay::log_info("-Started logging for tray w pid %d", static_cast<int>(GetCurrentProcessId()));
    replay::log_info("%s", "");
}

// The running tray's window, waited for while that tray may still be starting.
HWND find_tray_window()
{
    const std::wstring class_name = tray_window_class_name();
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The look comes before the time check, so one follows every sleep, including the last. At
        // 100 ms a sleep and a 10000 ms limit, that is about 100 sleeps at most.
        HWND window = FindWindowW(class_name.c_str(), nullptr);
        if (window || GetTickCount64() - start >= window_wait_ms) return window;
        Sleep(window_poll_ms);
    }
}

} // namespace

std::wstring tray_mutex_name()
{
    return config::product_name() + L"_tray_mutex";
}

std::wstring tray_window_class_name()
{
    return config::product_name() + L" tray window class";
}

bool create_tray_mutex()
{
    tray_mutex = CreateMutexW(nullptr, TRUE, tray_mutex_name().c_str());
    // Read at once, before another call can change it, and needed on success too: for an existing
    // mutex CreateMutexW returns a valid handle and reports ERROR_ALREADY_EXISTS only here.
    const DWORD error = GetLastError();
    if (!tray_mutex)
        throw replay::exception_w(L"CreateMutex failed: %s", util::format_system_error(error).c_str());
    return error == ERROR_ALREADY_EXISTS;
}

bool forward_command_line_to_running_tray(const std::wstring& command_line)
{
    replay::log_info_w(L"%s tray is already running", config::product_name().c_str());
    if (!command_line.empty()) replay::log_info("posting command line to the running instance");
    // Any process can hold the mutex: without the window no tray runs, and saying so
    // beats leaving the user without one.
    HWND window = find_tray_window();
    if (!window) {
        replay::log_error_w(L"Unable to find running %s tray window", config::product_name().c_str());
        replay::log_error_w(L"%s is held by a process that shows no tray window; no tray is started",
                            tray_mutex_name().c_str());
        return false;
    }
    if (command_line.empty()) return true;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    // Lets the running tray bring its own window to the front. It has to come before the send,
    // because the receiver handles the message while the send is still waiting.
    AllowSetForegroundWindow(process_id);
    COPYDATASTRUCT data = {};
    data.dwData = 0;
    // Counted in bytes and without the terminating null: a line of 5 characters gives 10, so the
    // receiver has to take the length from cbData.
    data.cbData = static_cast<DWORD>(command_line.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(command_line.data());
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG, forward_timeout_ms, &result)) {
        const DWORD error = GetLastError();
        if (error == ERROR_TIMEOUT || error == 0)
            replay::log_error("the running instance did not take the command line within %u ms",
                              forward_timeout_ms);
        else
            replay::log_error_w(L"the command line could not be sent to the running instance: %s",
                                util::format_system_error(error).c_str());
    }
    // True means that a tray window was found, even when the send above failed and was only
    // logged.
    return true;
}

void initialize_tray_log()
{
    try {
        attach_log_files();
    } catch (const replay::exception&) {
        try {
            replay::add_global_log_listener(
                std::make_unique<Toolkit::system_event_log>(config::brand_folder_name()).release());
        } catch (const replay::exception&) {
            return; // no log at all: start-up goes on without one
        }
        // The inner try is over, so the current exception is again the one from attach_log_files,
        // and the event log just added can receive it.
        replay::log_exception("log_initialize()");
    }
}
