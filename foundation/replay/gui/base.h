#pragma once
// Root of the window object family: an object bound to one window handle. Objects
// exist before their windows and leave destroying them to their owner.
#include <windows.h>

#include <string>

#include "replay/exception.h"

namespace replay {
namespace gui {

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

    HWND handle_ = nullptr;
};

// Throws base::generic with `text` followed by the system text of GetLastError().
[[noreturn]] void throw_last_error(const char* text);

} // namespace gui
} // namespace replay
