#pragma once
// The quarantine page of the main window. Made by the main view's create_view and called
// by it on the GUI thread. What the main view calls is here; the list comes with the page.
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/engine_state.h"
#include "av/quarantine_item.h"
#include "htmlayout/element.h"

namespace kst {

class quarantine_page_controller {
public:
    quarantine_page_controller(av::engine& engine, const htmlayout::element& root);
    quarantine_page_controller(const quarantine_page_controller&) = delete;
    quarantine_page_controller& operator=(const quarantine_page_controller&) = delete;

    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items);
    // A copy of the engine's latest settings.
    void set_engine_settings(const av::engine_settings& settings);
    void on_selection_changed(const htmlayout::element& he);
    bool handle_click(const htmlayout::element& he);
    void on_context_menu_item(const htmlayout::element& item);

private:
    av::engine& engine_;
    htmlayout::element root_;
    av::engine_settings settings_;
};

} // namespace kst
