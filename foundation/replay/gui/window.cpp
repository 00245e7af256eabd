#include "replay/gui/window.h"

#include "replay/log.h"

namespace replay {
namespace gui {

window::~window()
{
    unbind();
}

LRESULT window::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

void window::create_window(const window_class& window_class, HWND parent, DWORD style)
{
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
    try {
        if (message == WM_NCCREATE) {
            auto* object = static_cast<window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
            // Known from the first message on, so handle() works inside WM_CREATE.
            if (object) object->handle_ = handle;
        }
        auto* object = reinterpret_cast<window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (!object) return DefWindowProcW(handle, message, wparam, lparam);
        LRESULT result = object->handle_message(handle, message, wparam, lparam);
        if (message == WM_NCDESTROY) {
            // The handle is dead from here on: forget it, so a later destroy_window or a
            // reused handle value cannot reach another window.
            object->unbind();
            object->handle_ = nullptr;
        }
        return result;
    } catch (...) {
        try {
            log_exception("replay::gui::window::window_procedure");
        } catch (...) {
        }
        return 0;
    }
}

} // namespace gui
} // namespace replay
