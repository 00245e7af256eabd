/*
 * Keeps one notification area icon in step with the shell. Changes go into record_ first and reach
 * the shell through notify() only while visible_ is set; before that they wait in the record for
 * show(). The shell reports mouse and balloon events to the hidden window, where handle_message()
 * hands them to the virtual operations. Timer messages of the same window step the animation,
 * whose frames go through the same set_icon() as a picture set from outside.
 */
#include "SystemTrayIcon.h"

#include <cwchar>

#include "replay/gui/window_class.h"
#include "replay/log.h"
#include "shell_utilities.h"
#include "util/strings.h"

// The shell reads these layouts; the 32-bit ones are fixed by the system.
#ifndef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW layout");
// The 20 bytes less than the full 956 are the two last fields, guidItem (16) and hBalloonIcon (4).
static_assert(NOTIFYICONDATAW_V2_SIZE == 936, "NOTIFYICONDATAW_V2_SIZE layout");
#endif

namespace {

// Registered on first use, unregistered when the process ends.
const replay::gui::window_class& icon_window_class()
{
    static const replay::gui::window_class registered =
        replay::gui::register_window_class(L"SystemTrayIconWindowClass");
    return registered;
}

// Copies at most `length` characters of the text into the field, always ended by a zero.
template <size_t size> void copy_cut(wchar_t (&field)[size], const std::wstring& text, size_t length)
{
    static_assert(size > 0, "a text field");
    if (length > size - 1) length = size - 1;
    // A text of 200 characters with length 127 is cut to 127 and the zero goes to field[127]; a
    // shorter text is copied whole. What lies behind the zero is left as it was.
    const size_t count = text.size() < length ? text.size() : length;
    wmemcpy(field, text.data(), count);
    field[count] = L'\0';
}

} // namespace

SystemTrayIcon::SystemTrayIcon(const std::wstring& tip) : record_()
{
    // The window has to exist before the record is filled: the shell knows the icon by hWnd and
    // uID together and sends its notifications to that window.
    create_top_level_window(icon_window_class());
    record_.cbSize = sizeof(record_);
    record_.hWnd = handle();
    record_.uID = 0;
    record_.uCallbackMessage = callback_message;
    record_.hIcon = nullptr;
    copy_cut(record_.szTip, tip, tip_length);
    record_.uFlags = 0;
    if (record_.uCallbackMessage) record_.uFlags |= NIF_MESSAGE;
    if (record_.szTip[0]) record_.uFlags |= NIF_TIP;
}

SystemTrayIcon::~SystemTrayIcon()
{
    // No exception may leave a destructor. The icon is removed while its window still exists, and
    // hide() here is this class's own, since a subclass's part is already gone.
    try {
        if (handle()) KillTimer(handle(), animation_timer);
        // Never added, nothing to remove (and no error to log for it).
        if (visible_) hide();
        destroy_window();
    } catch (...) {
    }
}

LRESULT SystemTrayIcon::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        if (message == WM_TIMER) {
            if (wparam == animation_timer) next_frame();
        } else if (message == callback_message) {
            // The event is the whole of lparam in this form of the callback; wparam would hold the
            // icon's uID.
            switch (lparam) {
            case WM_MOUSEMOVE:
                on_mouse_move(window);
                break;
            case WM_LBUTTONDOWN:
                on_left_button_down(window);
                break;
            case WM_LBUTTONUP:
                on_left_button_up(window);
                break;
            case WM_LBUTTONDBLCLK:
                on_left_button_double_click(window);
                break;
            case WM_RBUTTONDOWN:
                on_right_button_down(window);
                break;
            case WM_RBUTTONUP:
                on_right_button_up(window);
                break;
            case WM_RBUTTONDBLCLK:
                on_right_button_double_click(window);
                break;
            case NIN_BALLOONUSERCLICK:
                on_balloon_click(window);
                break;
            case NIN_BALLOONTIMEOUT:
                on_balloon_timeout(window);
                break;
            default:
                break;
            }
        }
    } catch (...) {
        // An exception must not travel through the system's code that called the window procedure,
        // so a failing handler is logged and the message still gets its default handling.
        replay::log_exception("SystemTrayIcon:");
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool SystemTrayIcon::notify(DWORD message, NOTIFYICONDATAW& record, const char* operation)
{
    if (Shell_NotifyIconW(message, &record)) return true;
    // Read at once, because the logging calls below may change the thread's last error.
    const DWORD error = GetLastError();
    replay::log_error(
        "%s: Shell_NotifyIcon returned false. Error description logged below might be inaccurate.",
        operation);
    const std::wstring text = util::trim_right(system_error_message(error), L"\r\n");
    if (!text.empty()) replay::log_error_w(L"%s", text.c_str());
    return false;
}

bool SystemTrayIcon::show()
{
    if (!notify(NIM_ADD, record_, "SystemTrayIcon::show")) return false;
    // Set only after the shell took the icon. After a failed add, later changes stay in the record
    // and show() can be tried again.
    visible_ = true;
    return true;
}

bool SystemTrayIcon::hide()
{
    if (!notify(NIM_DELETE, record_, "SystemTrayIcon::hide")) return false;
    visible_ = false;
    return true;
}

bool SystemTrayIcon::setIcon(HICON icon)
{
    return set_icon(icon, false);
}

bool SystemTrayIcon::set_icon(HICON icon, bool from_animation)
{
    // A picture set from outside ends the animation, even when it equals the current one;
    // otherwise the next tick would replace it. Frames pass true, as stopping here would clear the
    // list being played.
    if (!from_animation) stop_animation();
    // The shell shows it already: telling it again costs a call to the shell's process
    // for every refresh of the state.
    if (visible_ && icon == record_.hIcon) return true;
    const HICON old = record_.hIcon;
    record_.hIcon = icon;
    record_.uFlags = NIF_ICON;
    if (!visible_) return true;
    if (notify(NIM_MODIFY, record_, "SystemTrayIcon::setIcon")) return true;
    // Without this the record would claim a picture the shell never took, and a second try with
    // the same icon would return true above without being sent.
    record_.hIcon = old;
    return false;
}

bool SystemTrayIcon::changeTip(const std::wstring& tip)
{
    const std::wstring old = record_.szTip;
    copy_cut(record_.szTip, tip, tip_length);
    // Compared after the cut, so tips that differ only beyond character 127 count as equal and
    // cost no call to the shell.
    if (visible_ && old == record_.szTip) return true; // the shell shows it already
    record_.uFlags = NIF_TIP;
    if (!visible_) return true;
    if (notify(NIM_MODIFY, record_, "changeTip")) return true;
    copy_cut(record_.szTip, old, tip_length);
    return false;
}

bool SystemTrayIcon::showBalloonTip(const std::wstring& title, const std::wstring& text, UINT timeout_ms,
                                    DWORD flags)
{
    // A record of its own, so that balloon texts and flags never get into record_, which later
    // icon and tip changes send again.
    NOTIFYICONDATAW balloon = {};
    // The layout that ends with dwInfoFlags.
    balloon.cbSize = NOTIFYICONDATAW_V2_SIZE;
    balloon.hWnd = handle();
    balloon.uID = record_.uID;
    balloon.uFlags = NIF_MESSAGE | NIF_INFO;
    balloon.uCallbackMessage = callback_message;
    copy_cut(balloon.szInfoTitle, title, balloon_title_length);
    copy_cut(balloon.szInfo, text, balloon_text_length);
    balloon.uTimeout = timeout_ms;
    balloon.dwInfoFlags = flags;
    // Nothing can read a balloon back, so the log keeps what the shell was given.
    replay::log_info_w(L"Balloon: [%s] [%s]", util::loggable_w(balloon.szInfoTitle).c_str(),
                       util::loggable_w(balloon.szInfo).c_str());
    // Sent without looking at visible_: with no icon added the shell refuses the change, which is
    // logged and gives false.
    return notify(NIM_MODIFY, balloon, "showBalloonTip");
}

void SystemTrayIcon::stop_animation()
{
    // A filled frames_ marks a running animation, so with an empty one there is no timer to kill.
    // The last frame stays as the icon's picture.
    if (frames_.empty()) return;
    KillTimer(handle(), animation_timer);
    frame_index_ = 0;
    frames_.clear();
}

bool SystemTrayIcon::animate(const std::vector<HICON>& frames, UINT interval_ms)
{
    // Also done for an empty list, which thus ends the old animation and returns false.
    stop_animation();
    if (frames.empty()) return false;
    frames_ = frames;
    frame_index_ = 0;
    // Shows the first frame now; the timer's first tick comes only after interval_ms and brings
    // the second.
    set_icon(frames_[0], true);
    SetTimer(handle(), animation_timer, interval_ms, nullptr);
    return true;
}

void SystemTrayIcon::next_frame()
{
    // KillTimer does not take back a WM_TIMER already in the queue, so a tick can arrive after the
    // frames were cleared.
    if (frames_.empty()) return;
    // With three frames the index runs 0, 1, 2 and then, on reaching 3, starts again at 0.
    if (++frame_index_ >= frames_.size()) frame_index_ = 0;
    set_icon(frames_[frame_index_], true);
}

void SystemTrayIcon::on_mouse_move(HWND) {}
void SystemTrayIcon::on_left_button_down(HWND) {}
void SystemTrayIcon::on_left_button_up(HWND) {}
void SystemTrayIcon::on_left_button_double_click(HWND) {}
void SystemTrayIcon::on_right_button_down(HWND) {}
void SystemTrayIcon::on_right_button_up(HWND) {}
void SystemTrayIcon::on_right_button_double_click(HWND) {}
void SystemTrayIcon::on_balloon_click(HWND) {}
void SystemTrayIcon::on_balloon_timeout(HWND) {}
