// Engine messages on the GUI thread: most are bound to a handler and run at the next
// drain of the bound calls (timer 3); the scan counters are taken at once.
#include "main_controller.h"

#include "config/folders.h"
#include "config/product.h"
#include "replay/log.h"
#include "tray_log.h"

namespace {

const char* engine_state_name(int state)
{
    switch (state) {
    case 0:
        return "bad";
    case 1:
        return "idle";
    case 2:
        return "scanning memory";
    case 3:
        return "scanning files";
    case 4:
        return "scan is canceling";
    case 5:
        return "scan canceled";
    case 6:
        return "scan finished";
    default:
        return "unknown";
    }
}

} // namespace

void main_controller::on_engine_state_changed(av::engine_state state)
{
    push_bound_call([this, state] { handle_engine_state(state); });
}

void main_controller::on_engine_settings_changed(const av::engine_settings& settings)
{
    push_bound_call([this, settings] { handle_engine_settings(settings); });
}

void main_controller::on_ap_state_changed(bool on)
{
    push_bound_call([this, on] { handle_ap_state(on); });
}

void main_controller::on_ap_infection_found(const av::infection& found)
{
    push_bound_call([this, found] { handle_ap_infection(found); });
}

void main_controller::on_object_scanned(const std::wstring& /*object*/, int32_t count)
{
    scan_record_.objects_scanned = count;
}

void main_controller::on_infection_found(const av::infection& found)
{
    scan_record_.infected_objects.push_back(found.object);
}

void main_controller::on_running_scan(const av::scan_settings& settings, int32_t /*elapsed*/,
                                      int32_t /*objects*/, const std::wstring& /*last_object*/)
{
    push_bound_call([this, settings] { handle_running_scan(settings); });
}

void main_controller::on_quarantine_changed(av::quarantine_operation operation,
                                            const std::vector<av::quarantine_item>& items)
{
    push_bound_call([this, operation, items] { handle_quarantine(operation, items); });
}

void main_controller::on_update_state_changed(av::update_state state)
{
    push_bound_call([this, state] { handle_update_state(state); });
}

void main_controller::on_update_progress(uint64_t done, uint64_t total)
{
    push_bound_call([this, done, total] { handle_update_progress(done, total); });
}

void main_controller::on_schedule_settings_changed(const av::schedule_settings& schedule)
{
    push_bound_call([this, schedule] { handle_schedule(schedule); });
}

void main_controller::on_write_to_log(const std::wstring& text)
{
    push_bound_call([text] { replay::global_log_write_w(0, text); });
}

void main_controller::handle_engine_state(av::engine_state state)
{
    log_detail("Scanning service state changed: %s", engine_state_name(state));
    const int previous = engine_state_;
    engine_state_ = state;
    if (previous == 0 || state == 0) on_service_state_changed();
}

// What the tray does with the other engine events comes with its balloons and pop-ups.
void main_controller::handle_engine_settings(const av::engine_settings& /*settings*/) {}
void main_controller::handle_ap_state(bool /*on*/) {}
void main_controller::handle_ap_infection(const av::infection& /*found*/) {}
void main_controller::handle_running_scan(const av::scan_settings& /*settings*/) {}
void main_controller::handle_quarantine(av::quarantine_operation /*operation*/,
                                        const std::vector<av::quarantine_item>& /*items*/)
{}
void main_controller::handle_update_state(av::update_state /*state*/) {}
void main_controller::handle_update_progress(uint64_t /*done*/, uint64_t /*total*/) {}

// Game mode sends this copy back to the engine (main_controller_icon.cpp).
void main_controller::handle_schedule(const av::schedule_settings& schedule)
{
    schedule_ = schedule;
    config::product(config::product_cfg_path()).set_scheduled_scanning_enabled(schedule.enabled);
}
