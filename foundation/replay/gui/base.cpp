/*
 * Wraps Win32 calls on the window handle so that a failure becomes a base::generic exception with
 * the system's error text. The exception logging and unbind are noexcept and report nothing to
 * their caller.
 */
#include "replay/gui/base.h"

#include "replay/log.h"
#include "util/system_error.h"

namespace replay {
namespace gui {

void throw_last_error(const char* text)
{
    // Read first, because building the message could change the last error.
    DWORD error = GetLastError();
    throw base::generic(std::string(text) + util::system_error_text(error));
}

void log_procedure_exception(const char* procedure) noexcept
{
    try {
        log_exception(procedure);
    } catch (...) {
    }
}

namespace {

// SetWindowLongPtr returns the previous value, which may be 0: only a set last error
// tells a failure.
void set_window_long(HWND window, int index, LONG_PTR value)
{
    SetLastError(0);
    if (SetWindowLongPtrW(window, index, value) == 0 && GetLastError() != 0)
        throw_last_error("SetWindowLong failed: ");
}

} // namespace

void base::set_popup_style()
{
    set_window_long(handle_, GWL_STYLE, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    set_window_long(handle_, GWL_EXSTYLE, 0);
}

void base::set_z_order(const base& other)
{
    if (!SetWindowPos(handle_, other.handle_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        throw_last_error("SetWindowPos failed: ");
}

void base::move_window(int left, int top, int right, int bottom)
{
    // The caller gives edges but MoveWindow takes a size: left 10 and right 110 make a width of
    // 100.
    if (!MoveWindow(handle_, left, top, right - left, bottom - top, TRUE))
        throw_last_error("MoveWindow failed: ");
}

void base::destroy_window()
{
    if (!handle_) return;
    if (!DestroyWindow(handle_)) throw_last_error("DestroyWindow failed: ");
    // Cleared only after success, so a second call does nothing.
    handle_ = nullptr;
}

void base::unbind() noexcept
{
    // The user data is cleared only while it still points to this object, leaving another object's
    // binding alone.
    if (handle_ && GetWindowLongPtrW(handle_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
}

} // namespace gui
} // namespace replay
