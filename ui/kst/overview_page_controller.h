#pragma once
// The overview page of the main window: the behaviour "overview-page", attached by the
// engine to the page's element. Made by the main view's create_view and called by it on
// the GUI thread. What the main view calls is here; the page's own work comes with it.
#include <windows.h>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/scan_settings.h"
#include "av/schedule_settings.h"
#include "htmlayout/behavior.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"

class translator;

namespace kst {

class overview_page_controller : public htmlayout::behavior {
public:
    // `view` may be null.
    overview_page_controller(av::engine& engine, HWND main_window, background_worker& worker,
                             bw_message_consumer* view, translator& texts);

    void on_scan_finished(const av::scan_settings& settings);
    void show_regular_page();
    void update_scan_dates(const av::schedule_settings& schedule);
    // Also after product.cfg changed.
    void update_summary_report();
    // A copy of the engine's latest settings, then its definitions date.
    void set_engine_settings(const av::engine_settings& settings);
    void update_last_definitions_date();

private:
    av::engine& engine_;
    HWND main_window_;
    background_worker& worker_;
    bw_message_consumer* view_;
    translator& texts_;
    av::engine_settings settings_;
};

} // namespace kst
