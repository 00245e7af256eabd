#pragma once
// The settings page of the main window: the behaviour "settings-page", attached by the
// engine to the page's element. Made by the main view's create_view and called by it on
// the GUI thread. What the main view calls is here; the page's controls come with them.
#include <windows.h>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/schedule_settings.h"
#include "htmlayout/behavior.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"

class translator;

namespace kst {

class settings_page_controller : public htmlayout::behavior {
public:
    settings_page_controller(translator& texts, av::engine& engine, background_worker& worker,
                             bw_message_consumer& view, HWND main_window);

    // The first attach holds the page and tells the view the product's language
    // (messages::language_changed), so that everything that follows the language hears
    // of it; later ones change nothing.
    void attached(const htmlayout::element& he) override;

    void on_engine_settings_changed(const av::engine_settings& settings);
    void on_schedule_settings_changed(const av::schedule_settings& schedule);
    void set_protection_state(bool on);
    void update_security_settings();
    // After product.cfg changed.
    void update_network_drives();
    void set_game_mode();
    void update_toolkit_messaging();

    void on_lightbox_closed();
    void on_context_menu_item(const htmlayout::element& item);
    void on_row_double_click();
    void on_key(UINT virtual_key);
    // Timer 33.
    void refresh_log_list(bool force);

private:
    translator& texts_;
    av::engine& engine_;
    background_worker& worker_;
    bw_message_consumer& view_;
    HWND main_window_;
    htmlayout::element page_;
    bool protection_ = false;
};

} // namespace kst
