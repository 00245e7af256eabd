/*
 * Turns the engine's asynchronous call-backs into a blocking scan. Each message arrives in take,
 * which dispatches it back to the handlers here: state and settings set two events, scan results
 * are passed on to the scan object. A scan waits for both events, then lets the scan object make
 * one request and wait for its answer.
 */
#include "av/sync_engine.h"

#include "replay/exception.h"
#include "replay/scope.h"

namespace av {

sync_engine::sync_engine(DWORD settings_wait_ms, DWORD scan_wait_ms)
    : settings_wait_ms_(settings_wait_ms), state_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      settings_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      scan_object_(std::make_unique<sync_scan_object>(scan_wait_ms))
{
    // Created in the body, once the events and the scan object exist, because the first call-backs
    // already use them.
    engine_ = engine_ptr(new engine(this, engine::commit_mode::immediate));
}

sync_engine::~sync_engine()
{
    engine_.reset();
}

void sync_engine::take(message_ptr message)
{
    message->dispatch(*this);
}

void sync_engine::wait_settings()
{
    const HANDLE both[] = {state_event_, settings_event_};
    for (;;) {
        // Both events must be set within one time-out. They are manual-reset and nothing here
        // resets them, so later scans pass at once.
        DWORD result = WaitForMultipleObjects(2, both, TRUE, settings_wait_ms_);
        if (result != WAIT_OBJECT_0)
            throw replay::exception_w(L"wait_settings returned %d", static_cast<int>(result));
        if (WaitForSingleObject(state_event_, 200) != WAIT_OBJECT_0) continue;
        if (WaitForSingleObject(settings_event_, 200) != WAIT_OBJECT_0) continue;
        return;
    }
}

sync_engine::outcome sync_engine::scan(const std::wstring& name, const void* address, size_t count,
                                       infection* found)
{
    // Held until the infection is copied out, so that another scan cannot replace it in between.
    replay::scope guard(scan_lock_);
    wait_settings();
    outcome result = scan_object_->run(engine_, name, address, count);
    if (result == outcome::infected && found) *found = scan_object_->last_infection();
    return result;
}

void sync_engine::on_engine_state_changed(engine_state state)
{
    // A bad state does not set the event: if nothing better was ever reported, the wait runs out
    // and throws.
    if (state != bad) replay::set_event_checked(state_event_);
}

void sync_engine::on_engine_settings_changed(const engine_settings&)
{
    replay::set_event_checked(settings_event_);
}

void sync_engine::on_object_scanned(const std::wstring& object, int32_t code)
{
    scan_object_->on_object_scanned(object, code);
}

void sync_engine::on_infection_found(const infection& found)
{
    scan_object_->on_infection_found(found);
}

} // namespace av
