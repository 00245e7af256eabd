#pragma once
// A small top-level window of the tray that shows one page of the installed "html" folder:
// its own window class, sized to the page's content and centred on the screen when shown,
// hidden instead of closed. GUI thread only.
#include <windows.h>

#include <string>

#include "htmlayout/element.h"
#include "qlhtml/directory_loader.h"
#include "qlhtml/html_base.h"
#include "replay/gui/window_class.h"

// The pop-up's resource loader: the folder "html" beside the program. A base of the pop-up,
// so that it exists before the view that reads through it.
class application_resources {
protected:
    application_resources();
    qlhtml::directory_loader resources_;
};

class html_popup : protected application_resources, public qlhtml::html_base {
public:
    // Loads `page` from the program's "html" folder into a hidden window of a class of the
    // given name (one class per pop-up). Throws the window's or the page's error.
    html_popup(const std::wstring& page, const std::wstring& window_class_name);
    ~html_popup() override;
    html_popup(const html_popup&) = delete;
    html_popup& operator=(const html_popup&) = delete;

    // Fits the client area to the page's minimum size, centres the window on the screen,
    // shows it and asks for the foreground (a refusal is logged).
    void show();

protected:
    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    htmlayout::element root_;

private:
    replay::gui::window_class class_;
};
