#pragma once
// The white list page of the main window. Made by the main view's create_view and called
// by it on the GUI thread. What the main view calls is here; the list comes with the page.
#include <windows.h>

#include "av/engine.h"
#include "av/exclusions.h"
#include "htmlayout/element.h"

namespace kst {

class white_list_controller {
public:
    white_list_controller(const htmlayout::element& root, HWND main_window);
    white_list_controller(const white_list_controller&) = delete;
    white_list_controller& operator=(const white_list_controller&) = delete;

    void on_exclusions_changed(const av::exclusions& exclusions);
    // True when the click was one of the page's buttons.
    bool on_button_click(av::engine& engine, const htmlayout::element& he);
    void on_context_menu_item(av::engine& engine, const htmlayout::element& item);

private:
    htmlayout::element root_;
    HWND main_window_;
};

} // namespace kst
