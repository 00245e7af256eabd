#pragma once
// The help page of the main window: the behaviour "help-page", attached by the engine to
// the page's element. Made by the main view's create_view; the main view passes it the
// page's hyperlink clicks and expanded elements on the GUI thread.
#include <windows.h>

#include "htmlayout/behavior.h"

namespace kst {

class help_page_controller : public htmlayout::behavior {
public:
    explicit help_page_controller(HWND main_window);

    // True when the element is one of the page's links.
    bool on_link(const htmlayout::element& he);
    void on_element_expanded(const htmlayout::element& he);

private:
    HWND main_window_;
};

} // namespace kst
