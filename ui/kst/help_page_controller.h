#pragma once
// The help page of the main window: the behaviour "help-page", attached by the engine to
// the page's element. Made by the main view's create_view; the main view passes it the
// page's hyperlink clicks and expanded elements on the GUI thread.
#include "av/engine.h"
#include "htmlayout/behavior.h"
#include "htmlayout/element.h"

namespace kst {

class main_view;

class help_page_controller : public htmlayout::behavior {
public:
    // `engine` is the view's: the link that restores the defaults sends them to it.
    help_page_controller(main_view& view, av::engine& engine);

    // Opens the page on this edition's tab; hides the header's help link for other brands.
    void attached(const htmlayout::element& he) override;

    // True when the element is one of the page's links: page switches (through the view's
    // own queue), default settings, help and download pages in the browser.
    bool on_link(const htmlayout::element& he);
    void on_element_expanded(const htmlayout::element& he);

private:
    void restore_defaults();

    main_view& view_;
    av::engine& engine_;
    htmlayout::element page_;
};

} // namespace kst
