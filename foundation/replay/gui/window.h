#pragma once
// A window object: the class procedure forwards every message of its window to
// handle_message. The object is reached through the window's GWLP_USERDATA.
#include <windows.h>

#include "replay/gui/base.h"
#include "replay/gui/window_class.h"

namespace replay {
namespace gui {

class window : public base {
public:
    window() = default;
    // Unbinds the window from the object; destroying it is left to its owner.
    ~window() override;

    virtual LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Each throws base::generic "CreateWindow failed: " and the system text.
    void create_window(const window_class& window_class, HWND parent, DWORD style);
    void create_child_window(const window_class& window_class, HWND parent); // WS_CHILD
    void create_top_level_window(const window_class& window_class);          // hidden, no parent

    // The procedure of every registered class. Exceptions from handle_message are
    // logged and the message answered with 0.
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

} // namespace gui
} // namespace replay
