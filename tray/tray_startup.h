#pragma once
// Start-up of the tray program: the single-instance rule, the forwarding of a second
// instance's command line and the process log.
#include <string>

// Display name followed by "_tray_mutex" and " tray window class".
std::wstring tray_mutex_name();
std::wstring tray_window_class_name();

// Creates the single-instance mutex, owned, in the session's namespace, and keeps its
// handle for the life of the process. True when another tray holds it; a mutex that
// cannot be created at all throws replay::exception_w.
bool create_tray_mutex();

// Logs that a tray runs, finds the running tray's window and hands it a non-empty
// command line with WM_COPYDATA. The running tray makes its window only after it holds
// the mutex, so the window is looked for every window_poll_ms for up to window_wait_ms;
// false (logged as an error naming the mutex) when it never appears, with or without a
// command line. A tray that does not take the line within forward_timeout_ms is given up
// on, and that is logged.
bool forward_command_line_to_running_tray(const std::wstring& command_line);
constexpr unsigned forward_timeout_ms = 10000;
constexpr unsigned window_wait_ms = 10000;
constexpr unsigned window_poll_ms = 100;

// The main log under the per-user settings folder, the extra log named by
// KST_TRAY_LOG_FILE, or the Windows event log when the file log cannot be set up.
void initialize_tray_log();
