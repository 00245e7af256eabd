#pragma once
// The main window of the user-interface library: one HTML document ("framework.html")
// in a child window of the host's window, handed to the host through its
// gui_interface part. GUI thread of the host only.
#include <windows.h>

#include <memory>
#include <string>

#include "htmlayout_product/application.h"
#include "kst/application_resources.h"
#include "kst/html_engine_library.h"
#include "kst/product_window.h"
#include "replay/gui/window_class.h"

namespace kst {

class main_view : public application_resources,
                  public product_window,
                  public htmlayout_product::gui_interface {
public:
    // Registers the window class "<display name> Window Class"; throws when it cannot.
    main_view();
    // The window goes first, while the engine and the loaders still serve it.
    ~main_view() override;

    // Loads and checks the HTML engine, creates the window and loads the page. Failures
    // are reported under "create_view" and give null; what was built stays with the view.
    HWND create_view(HWND parent) override;
    // The document's minimum width and its minimum height for that width; 0 x 0
    // without a window.
    void get_min_size(SIZE* size) override;
    // The display name.
    const wchar_t* get_title() override;
    void handle_command_line(const wchar_t* command_line) override;
    bool is_ready() override { return true; }

private:
    replay::gui::window_class window_class_;
    std::unique_ptr<html_engine_library> engine_library_;
};

} // namespace kst
