#include "kst/settings_page_controller.h"

#include "config/folders.h"
#include "config/product.h"
#include "kst/exception_reporter.h"
#include "kst/messages/bw_messages.h"

namespace kst {

settings_page_controller::settings_page_controller(translator& texts, av::engine& engine,
                                                   background_worker& worker, bw_message_consumer& view,
                                                   HWND main_window)
    : behavior("settings-page", QLH_HANDLE_FOCUS | QLH_HANDLE_BEHAVIOR_EVENT), texts_(texts), engine_(engine),
      worker_(worker), view_(view), main_window_(main_window)
{}

void settings_page_controller::attached(const htmlayout::element& he)
{
    if (page_) return;
    try {
        page_ = he;
        view_.take(bw_message_ptr(
            new messages::language_changed(config::product(config::product_cfg_path()).language())));
    } catch (...) {
        report_exception("settings_page_controller::attached");
    }
}

void settings_page_controller::on_engine_settings_changed(const av::engine_settings&) {}
void settings_page_controller::on_schedule_settings_changed(const av::schedule_settings&) {}

void settings_page_controller::set_protection_state(bool on)
{
    protection_ = on;
}

void settings_page_controller::update_security_settings() {}
void settings_page_controller::update_network_drives() {}
void settings_page_controller::set_game_mode() {}
void settings_page_controller::update_toolkit_messaging() {}
void settings_page_controller::on_lightbox_closed() {}
void settings_page_controller::on_context_menu_item(const htmlayout::element&) {}
void settings_page_controller::on_row_double_click() {}
void settings_page_controller::on_key(UINT) {}
void settings_page_controller::refresh_log_list(bool) {}

} // namespace kst
