// The main view's handlers of engine messages (GUI thread, through the pending calls).
#include "kst/main_view.h"

#include <memory>

#include "Dulmaric/entry_points.h"
#include "config/opposite.h"
#include "kst/commands/background_commands.h"
#include "kst/behavior_dialog.h"
#include "kst/detail_log.h"
#include "kst/exception_reporter.h"
#include "kst/overview_page_controller.h"
#include "kst/quarantine_page_controller.h"
#include "kst/scan_page_controller.h"
#include "kst/settings_page_controller.h"
#include "kst/white_list_controller.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "util/string_format.h"
#include "util/strings.h"

namespace kst {
namespace {

// The names the log gives the real states; null for the others.
const char* state_name(av::engine_state state)
{
    switch (state) {
    case av::idle:
        return "idle";
    case av::scanning_memory:
        return "scanning_memory";
    case av::scanning_files:
        return "scanning_files";
    case av::scan_is_canceling:
        return "scan_is_canceling";
    case av::scan_canceled:
        return "scan_canceled";
    case av::scan_finsihed:
        return "scan_finsihed";
    default:
        return nullptr;
    }
}

} // namespace

void main_view::on_engine_state_changed(av::engine_state state)
{
    try {
        follow_engine_readiness(state);
        follow_scan_state(state);
    } catch (...) {
        report_exception("main_view::on_engine_state_changed");
    }
}

// The engine runs but is not usable yet (-1): the definitions are updated. It is not
// ready (0): the "waiting" page, no navigation. The first real state after that: back to
// the overview with the engine's quarantine and schedule. While create_view runs nothing
// is painted: the waiting page is put in place at its end, and only when no real state
// came by then (each switch restyles the whole panel).
void main_view::follow_engine_readiness(av::engine_state state)
{
    if (state == static_cast<av::engine_state>(-1)) {
        if (worker_)
            worker_->queue().take(background_worker::command_ptr(
                new commands::update_definitions(*this, false, 0, true, false)));
        return;
    }
    if (state == av::bad) {
        waiting_ = true;
        if (!building_view_) show_waiting_page();
        return;
    }
    if (!waiting_) return;
    waiting_ = false;
    if (waiting_page_shown_) {
        waiting_page_shown_ = false;
        set_navigation_enabled(true);
    }
    switch_to_page(L"overview");
    call_dialog_method(root_element(), "#update-form", "hide");
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_get_quarantine_items, "DULM_get_quarantine_items",
                     engine_->handle());
    on_schedule_settings_changed(engine_->get_schedule_settings());
}

void main_view::show_waiting_page()
{
    waiting_page_shown_ = true;
    set_navigation_enabled(false);
    switch_to_page(L"waiting");
}

void main_view::set_navigation_enabled(bool enabled)
{
    const htmlayout::element root = root_element();
    const unsigned set = enabled ? 0 : QLH_STATE_DISABLED;
    const unsigned clear = enabled ? QLH_STATE_DISABLED : 0;
    qlhtml::find_element_or_throw(root, "#navigation_panel").set_state(set, clear);
    qlhtml::find_element_or_throw(root, "#btn_bottom_update").set_state(set, clear);
    qlhtml::find_element_or_throw(root, "#update_buttons")
        .set_style_attribute("display", enabled ? L"block" : L"none");
}

void main_view::follow_scan_state(av::engine_state state)
{
    if (state == av::bad || state == static_cast<av::engine_state>(-1)) {
        replay::log_info("scan_page_controller: bad state(%d", static_cast<int>(state));
        scan_page_->clear_previous_results(false);
        scan_page_->show_sub_page(L"main");
        return;
    }
    const char* name = state_name(state);
    if (!name) return;
    replay::log_info("main_view::on_engine_state_changed():av::%s", name);
    switch (state) {
    case av::scanning_memory:
        scan_page_->on_scanning_memory();
        break;
    case av::scanning_files:
        scan_page_->on_scanning_files();
        break;
    case av::scan_is_canceling:
        scan_page_->on_scan_canceling();
        break;
    case av::scan_canceled:
        scan_page_->on_scan_canceled();
        overview_page_->show_regular_page();
        break;
    case av::scan_finsihed:
        scan_page_->on_scan_finished();
        overview_page_->on_scan_finished(engine_->get_running_scan_settings());
        // The other edition counts its starts again from here.
        config::open_opposite_product().set_start_counter(1);
        break;
    default:
        break;
    }
}

void main_view::on_engine_settings_changed(const av::engine_settings& settings)
{
    const av::engine_settings::update_settings& update = settings.upd_s;
    // The proxy password is never written.
    log_detail(util::format_wstring(L"engine settings changed: detect_spyware: %d detect_viruses %d",
                                    settings.detect_spyware ? 1 : 0, settings.detect_viruses ? 1 : 0));
    log_detail(util::format_wstring(L" use proxy: %d, proxy user: %s", update.use_proxy ? 1 : 0,
                                    util::loggable_w(update.proxy_user).c_str()));
    log_detail(util::format_wstring(L" proxy host: %s, proxy type: %d (0-HTTP, 1-SOCKS), port: %d",
                                    util::loggable_w(update.proxy_host).c_str(), update.proxy_type,
                                    static_cast<int>(update.proxy_port)));
    log_detail(util::format_wstring(L" proxy automatic: %d", update.is_automatic ? 1 : 0));

    engine_settings_ = settings;
    quarantine_page_->set_engine_settings(settings);
    settings_page_->on_engine_settings_changed(settings);
    overview_page_->set_engine_settings(settings);
    overview_page_->update_last_definitions_date();
}

void main_view::on_exclusions_changed(const av::exclusions& exclusions)
{
    // The sorting thread reads the message's own list (no copy here): the running message
    // keeps it alive.
    if (dispatching_)
        white_list_->on_exclusions_changed(std::shared_ptr<const av::exclusions>(
            &exclusions, [keep = dispatching_](const av::exclusions*) {}));
    else
        white_list_->on_exclusions_changed(exclusions);
}

void main_view::on_ap_state_changed(bool on)
{
    log_detail(util::format_wstring(L"mv: ap state received: %d", on ? 1 : 0));
    settings_page_->set_protection_state(on);
    settings_page_->update_security_settings();
}

void main_view::on_object_scanned(const std::wstring& object, int32_t count)
{
    scan_page_->on_object_scanned(object, count);
}

void main_view::on_infection_found(const av::infection& infection)
{
    // The page keeps the message that carries the threat instead of copying it.
    const auto* carrier = dynamic_cast<const av::infection_found_message*>(dispatching_.get());
    scan_page_->on_infection_found(
        infection, carrier && &carrier->infection() == &infection ? dispatching_ : av::message_ptr());
}

void main_view::on_running_scan(const av::scan_settings& settings, int32_t elapsed, int32_t objects,
                                const std::wstring& last_object)
{
    scan_page_->on_running_scan(settings, elapsed, objects, last_object);
}

void main_view::on_quarantine_changed(av::quarantine_operation operation,
                                      const std::vector<av::quarantine_item>& items)
{
    quarantine_page_->on_quarantine_changed(operation, items, dispatching_);
}

void main_view::on_schedule_settings_changed(const av::schedule_settings& schedule)
{
    replay::log_info_w(L"on schedule settings: %s", av::format_schedule_settings(schedule).c_str());
    settings_page_->on_schedule_settings_changed(schedule);
    overview_page_->update_scan_dates(schedule);
}

// The engine client's line: each outside text in it is cut already; the line is kept
// one line.
void main_view::on_write_to_log(const std::wstring& text)
{
    replay::global_log_write_w(0, util::escape_control_characters_w(text));
}

} // namespace kst
