// The main view's handlers of engine messages (GUI thread, through the pending calls).
#include "kst/main_view.h"

#include "Dulmaric/entry_points.h"
#include "kst/commands/background_commands.h"
#include "kst/exception_reporter.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"

namespace kst {

void main_view::on_engine_state_changed(av::engine_state state)
{
    try {
        follow_engine_readiness(state);
    } catch (...) {
        report_exception("main_view::on_engine_state_changed");
    }
}

// The engine runs but is not usable yet (-1): the definitions are updated. It is not
// ready (0): the "waiting" page, no navigation. The first real state after that: back to
// the overview with the engine's quarantine and schedule.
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
        set_navigation_enabled(false);
        switch_to_page(L"waiting");
        return;
    }
    if (!waiting_) return;
    waiting_ = false;
    set_navigation_enabled(true);
    switch_to_page(L"overview");
    qlhtml::find_element_or_throw(root_element(), "#update-form").call_method("hide");
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_get_quarantine_items, "DULM_get_quarantine_items",
                     engine_->handle());
    on_schedule_settings_changed(engine_->get_schedule_settings());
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

void main_view::on_write_to_log(const std::wstring& text)
{
    replay::global_log_write_w(0, text);
}

} // namespace kst
