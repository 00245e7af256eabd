/*
 * Creates windows that carry their own object as the creation parameter, so the procedure can bind
 * the two at WM_NCCREATE and route messages to the virtual handler. Messages that come before the
 * binding, or after the object is gone, go to DefWindowProcW.
 */
#include "replay/gui/window.h"

namespace replay {
namespace gui {

window::~window()
{
    // The window may outlive the object; without this its next message would call into freed
    // memory.
    unbind();
}

LRESULT window::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

void window::create_window(const window_class& window_class, HWND parent, DWORD style)
{
    // The parameter travels as void* and is cast back to window*, so it must be exactly that type
    // here, not a derived pointer.
    HWND created = CreateWindowExW(0, MAKEINTATOM(window_class.atom()), nullptr, style, 0, 0, 0, 0, parent,
                                   nullptr, GetModuleHandleW(nullptr), static_cast<window*>(this));
    if (!created) throw_last_error("CreateWindow failed: ");
    handle_ = created;
}

void window::create_child_window(const window_class& window_class, HWND parent)
{
    create_window(window_class, parent, WS_CHILD);
}

void window::create_top_level_window(const window_class& window_class)
{
    create_window(window_class, nullptr, 0);
}

LRESULT CALLBACK window::window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Bound at the first message, so handle() works inside WM_CREATE.
    if (message == WM_NCCREATE)
        bind(handle, static_cast<window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    return forward_message<window, LRESULT>("replay::gui::window::window_procedure", DefWindowProcW, handle,
                                            message, wparam, lparam);
}

} // namespace gui
} // namespace replay
