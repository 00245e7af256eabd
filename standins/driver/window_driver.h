#pragma once
// Test driver for the windows of other processes: finds them, sends and posts the
// messages the product's windows receive from outside, and reads and dismisses
// message boxes. Waits poll until their time-out; nothing here blocks longer.
#include <windows.h>

#include <string>
#include <vector>

namespace window_driver {

constexpr DWORD any_process = 0;
constexpr DWORD default_timeout_ms = 10000;

// A top-level window of the class (compared without case) owned by the process,
// hidden windows included; nullptr when there is none.
HWND find_window(const std::wstring& class_name, DWORD process_id = any_process);
// Every such window, in the system's order.
std::vector<HWND> find_windows(const std::wstring& class_name, DWORD process_id = any_process);
// Polls until find_window succeeds; nullptr after timeout_ms.
HWND wait_for_window(const std::wstring& class_name, DWORD process_id, DWORD timeout_ms);
// Polls until the window is destroyed; false after timeout_ms.
bool wait_until_gone(HWND window, DWORD timeout_ms);
// The window's text, read with WM_GETTEXT (works across processes).
std::wstring window_text(HWND window, DWORD timeout_ms = default_timeout_ms);

// WM_COPYDATA as the tray forwards a command line: UTF-16 without a terminating zero,
// cbData = 2 x characters, wParam 0. False when the send failed or timed out.
bool send_copydata(HWND window, const std::wstring& text, ULONG_PTR data = 0,
                   DWORD timeout_ms = default_timeout_ms, LRESULT* result = nullptr);

// Posts the message registered under `name` (RegisterWindowMessageW), or any message.
bool post_registered_message(HWND window, const std::wstring& name, WPARAM wparam = 0, LPARAM lparam = 0);
bool post_message(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

// WM_DEVICECHANGE with a DEV_BROADCAST_VOLUME header; bit 0 of the unit mask is A:.
enum class volume_change { arrival, removal };
bool send_volume_change(HWND window, volume_change change, DWORD unit_mask,
                        DWORD timeout_ms = default_timeout_ms, LRESULT* result = nullptr);

// A shown message box ("#32770" dialog) and what it says.
struct message_box {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};
// Waits until the process (any_process: any) shows a message box and reads it.
bool wait_for_message_box(DWORD process_id, DWORD timeout_ms, message_box& box);
// Presses the box's OK button and waits until the box is gone.
bool press_ok(HWND box, DWORD timeout_ms = default_timeout_ms);

} // namespace window_driver
