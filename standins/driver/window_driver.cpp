/*
 * Finds windows of other processes by enumerating top-level windows, and talks to them through
 * sends with a time-out or plain posts. The public lookups share find_top_level, which filters by
 * class, process and visibility; the waiting functions repeat a check through poll. Messages whose
 * data lies in the caller's memory go through send, since that memory must stay valid until the
 * receiver has answered, while posts return once the message is queued. Reading a message box
 * finds the visible dialog, picks its text control and fetches the texts by message.
 */
#include "window_driver.h"

#include <dbt.h>

#include <cwchar>
#include <vector>

namespace window_driver {
namespace {

const DWORD poll_interval_ms = 50;
// The static control that holds a message box's text; a WORD id of -1 reads back either way.
const int message_box_text_id = 0xFFFF;

std::wstring class_of(HWND window)
{
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// A failed lookup leaves 0, which equals any_process; match_window compares ids only when a real
// one was asked for, so a vanished window does not match.
DWORD process_of(HWND window)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    return process_id;
}

struct search {
    const std::wstring& class_name;
    DWORD process_id;
    bool visible_only;
    bool all;
    std::vector<HWND> found;
};

BOOL CALLBACK match_window(HWND window, LPARAM parameter)
{
    auto* s = reinterpret_cast<search*>(parameter);
    if (s->process_id != any_process && process_of(window) != s->process_id) return TRUE;
    if (_wcsicmp(class_of(window).c_str(), s->class_name.c_str()) != 0) return TRUE;
    if (s->visible_only && !IsWindowVisible(window)) return TRUE;
    s->found.push_back(window);
    // FALSE ends the enumeration at the first match, TRUE goes on to collect the rest.
    return s->all;
}

std::vector<HWND> find_top_level(const std::wstring& class_name, DWORD process_id, bool visible_only,
                                 bool all)
{
    search s{class_name, process_id, visible_only, all, {}};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Polls `ready` until it holds or the time is up; true when it held.
template <class Condition> bool poll(DWORD timeout_ms, Condition ready)
{
    // The condition is tested before the clock, so a time-out of 0 still gets one try. With 120 ms
    // the tries come at about 0, 50, 100 and 150 ms, and the last failure ends the wait.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (ready()) return true;
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(poll_interval_ms);
    }
}

// False means a null window, a failed send or a time-out, and leaves *result as it was; an answer
// of 0 from the window still counts as success.
bool send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, LRESULT* result)
{
    DWORD_PTR answer = 0;
    if (!window || !SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, timeout_ms, &answer))
        return false;
    if (result) *result = static_cast<LRESULT>(answer);
    return true;
}

struct child_search {
    int id;
    HWND found;
    HWND first_static;
};

BOOL CALLBACK match_child(HWND child, LPARAM parameter)
{
    auto* s = reinterpret_cast<child_search*>(parameter);
    const int id = GetDlgCtrlID(child);
    if (id == s->id || id == -1) {
        s->found = child;
        return FALSE;
    }
    // Fallback for a dialog whose text control has another id: the first static that is not the
    // icon. The enumeration goes on, as a later child may still match the id.
    if (!s->first_static && _wcsicmp(class_of(child).c_str(), L"Static") == 0 &&
        (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
        s->first_static = child;
    return TRUE;
}

} // namespace

HWND find_window(const std::wstring& class_name, DWORD process_id)
{
    const std::vector<HWND> found = find_top_level(class_name, process_id, false, false);
    return found.empty() ? nullptr : found.front();
}

std::vector<HWND> find_windows(const std::wstring& class_name, DWORD process_id)
{
    return find_top_level(class_name, process_id, false, true);
}

HWND wait_for_window(const std::wstring& class_name, DWORD process_id, DWORD timeout_ms)
{
    HWND found = nullptr;
    poll(timeout_ms, [&] { return (found = find_window(class_name, process_id)) != nullptr; });
    return found;
}

bool wait_until_gone(HWND window, DWORD timeout_ms)
{
    return poll(timeout_ms, [&] { return !IsWindow(window); });
}

// Asks for the length, then for the text, each with its own time-out. An empty string stands for
// no text as well as for a failed send.
std::wstring window_text(HWND window, DWORD timeout_ms)
{
    LRESULT length = 0;
    if (!send(window, WM_GETTEXTLENGTH, 0, 0, timeout_ms, &length) || length <= 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    LRESULT copied = 0;
    if (!send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), timeout_ms,
              &copied))
        return std::wstring();
    // The text may have become shorter since its length was asked, so the end is looked for within
    // the buffer.
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

bool send_copydata(HWND window, const std::wstring& text, ULONG_PTR data, DWORD timeout_ms, LRESULT* result)
{
    COPYDATASTRUCT copy{};
    copy.dwData = data;
    copy.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    copy.lpData = const_cast<wchar_t*>(text.data());
    return send(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), timeout_ms, result);
}

bool post_registered_message(HWND window, const std::wstring& name, WPARAM wparam, LPARAM lparam)
{
    const UINT message = RegisterWindowMessageW(name.c_str());
    return message != 0 && post_message(window, message, wparam, lparam);
}

bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // True only says that the message was queued, not that the window handled it.
    return window && PostMessageW(window, message, wparam, lparam);
}

bool send_volume_change(HWND window, volume_change change, DWORD unit_mask, DWORD timeout_ms, LRESULT* result)
{
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = unit_mask;
    const WPARAM event = change == volume_change::arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    return send(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume), timeout_ms, result);
}

bool wait_for_message_box(DWORD process_id, DWORD timeout_ms, message_box& box)
{
    // A box becomes visible only after its dialog has set its texts.
    HWND found = nullptr;
    if (!poll(timeout_ms, [&] {
            const std::vector<HWND> shown = find_top_level(L"#32770", process_id, true, false);
            found = shown.empty() ? nullptr : shown.front();
            return found != nullptr;
        }))
        return false;
    child_search s{message_box_text_id, nullptr, nullptr};
    EnumChildWindows(found, match_child, reinterpret_cast<LPARAM>(&s));
    HWND text = s.found ? s.found : s.first_static;
    // box is filled only from here on, so a time-out leaves the caller's values untouched.
    box.window = found;
    box.caption = window_text(found);
    box.text = text ? window_text(text) : std::wstring();
    return true;
}

bool press_ok(HWND box, DWORD timeout_ms)
{
    // A dialog without a child of id IDOK returns false at once and stays open.
    HWND button = GetDlgItem(box, IDOK);
    if (!button) return false;
    // WM_COMMAND rather than a click: it needs neither focus nor an active window.
    if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
        return false;
    return wait_until_gone(box, timeout_ms);
}

} // namespace window_driver
