#pragma once
// Root of the window object family: an object bound to one window handle. Objects
// exist before their windows and leave destroying them to their owner.
#include <windows.h>

#include <string>

#include "replay/exception.h"

namespace replay {
namespace gui {

// Logs the exception being handled under `procedure`; never throws.
void log_procedure_exception(const char* procedure) noexcept;

class base {
public:
    // A failed window call: its fixed text followed by the system's text of the error.
    class generic : public replay::exception {
    public:
        explicit generic(const std::string& message) : replay::exception(message) { append_category("gui"); }
    };

    base() = default;
    virtual ~base() = default;
    base(const base&) = delete;
    base& operator=(const base&) = delete;

    // Null before the window is created and after it is destroyed.
    HWND handle() const { return handle_; }

    // Caption, system menu and minimise box, no extended style.
    void set_popup_style();
    // Places this window right behind the other one.
    void set_z_order(const base& other);
    void move_window(int left, int top, int right, int bottom);
    // Nothing when there is no window.
    void destroy_window();

protected:
    // Clears the window's link to this object when it still points here; the window lives on.
    void unbind() noexcept;

    // Links a new window to its object (which may be null) through GWLP_USERDATA and
    // makes the handle known from the window's first message on.
    template <class Object> static void bind(HWND handle, Object* object) noexcept
    {
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        if (object) static_cast<base*>(object)->handle_ = handle;
    }

    // The shared body of the window and dialog procedures: hands the message to the
    // bound object's handle_message, or to `unbound` when there is none. At
    // WM_NCDESTROY the handle is dead: the object forgets it, so a later destroy_window
    // or a reused handle value cannot reach another window. Exceptions are logged
    // under `procedure` and the message answered with 0.
    template <class Object, class Result, class Unbound>
    static Result forward_message(const char* procedure, Unbound unbound, HWND handle, UINT message,
                                  WPARAM wparam, LPARAM lparam)
    {
        try {
            auto* object = reinterpret_cast<Object*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
            if (!object) return unbound(handle, message, wparam, lparam);
            Result result = object->handle_message(handle, message, wparam, lparam);
            if (message == WM_NCDESTROY) {
                object->unbind();
                static_cast<base*>(object)->handle_ = nullptr;
            }
            return result;
        } catch (...) {
            log_procedure_exception(procedure);
            return 0;
        }
    }

    HWND handle_ = nullptr;
};

// Throws base::generic with `text` followed by the system text of GetLastError().
[[noreturn]] void throw_last_error(const char* text);

} // namespace gui
} // namespace replay
