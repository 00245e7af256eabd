#include "kst/overview_page_controller.h"

namespace kst {

overview_page_controller::overview_page_controller(av::engine& engine, HWND main_window,
                                                   background_worker& worker, bw_message_consumer* view,
                                                   translator& texts)
    : behavior("overview-page", QLH_HANDLE_BEHAVIOR_EVENT), engine_(engine), main_window_(main_window),
      worker_(worker), view_(view), texts_(texts)
{}

void overview_page_controller::on_scan_finished(const av::scan_settings&) {}
void overview_page_controller::show_regular_page() {}
void overview_page_controller::update_scan_dates(const av::schedule_settings&) {}
void overview_page_controller::update_summary_report() {}

void overview_page_controller::set_engine_settings(const av::engine_settings& settings)
{
    settings_ = settings;
}

void overview_page_controller::update_last_definitions_date() {}

} // namespace kst
