/*
 * Pairs one scan request with the call-backs that answer it. A run publishes the object's name,
 * clears two events, starts the scan and blocks on the scanned event; the call-backs set an event
 * only when their name equals the published one. There is one name and one pair of events, so runs
 * must not overlap.
 */
#include "av/sync_scan_object.h"

#include "Dulmaric/entry_points.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "util/strings.h"

namespace av {

sync_scan_object::sync_scan_object(DWORD scan_wait_ms)
    : scan_wait_ms_(scan_wait_ms), infection_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      scanned_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{}

sync_scan_object::outcome sync_scan_object::run(const engine_ptr& client, const std::wstring& name,
                                                const void* address, size_t count)
{
    // The name holds the mail's texts: shown on one line of the log, as text.
    const std::wstring logged = util::escape_control_characters_w(name);
    replay::log_info_w(L"DBG: sync_scan_object::run(%s)", logged.c_str());
    {
        // Name and events change under the lock the call-backs hold while they compare and signal,
        // so a late call-back for another name cannot set an event after the reset. This must come
        // before the request, whose answer may arrive at once.
        replay::scope guard(lock_);
        current_ = name;
        replay::reset_event_checked(infection_event_);
        replay::reset_event_checked(scanned_event_);
    }
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_scan_object, "DULM_scan_object", client->handle(),
                     name.c_str(), reinterpret_cast<INT_PTR>(address), static_cast<INT_PTR>(count));

    // The event is manual-reset, so an answer that came before this wait began is still seen.
    const DWORD waited = WaitForSingleObject(scanned_event_, scan_wait_ms_);
    if (waited == WAIT_OBJECT_0 && WaitForSingleObject(infection_event_, 0) == WAIT_OBJECT_0) {
        replay::log_info_w(L"DBG: sync_scan_object::run(%s): true", logged.c_str());
        return outcome::infected;
    }
    if (waited == WAIT_TIMEOUT) {
        replay::log_info_w(L"DBG: sync_scan_object::run(%s): timeout", logged.c_str());
        // Logged in whole seconds: 300000 ms gives 300, 1500 ms gives 1.
        replay::log_error_w(L"Scan timeout exceeded. Object <%s>, timeout <%d> secs.", logged.c_str(),
                            static_cast<int>(scan_wait_ms_ / 1000));
    }
    {
        // With the name emptied, a call-back that comes after a time-out no longer matches its
        // object. The infected path has returned above and keeps `last_` for last_infection.
        replay::scope guard(lock_);
        last_ = infection();
        current_.clear();
    }
    replay::log_info_w(L"DBG: sync_scan_object::run(%s): false", logged.c_str());
    return waited == WAIT_OBJECT_0 ? outcome::clean : outcome::not_scanned;
}

infection sync_scan_object::last_infection() const
{
    replay::scope guard(lock_);
    return last_;
}

void sync_scan_object::on_object_scanned(const std::wstring& object, int32_t code)
{
    const std::wstring logged = util::escape_control_characters_w(object);
    replay::log_info_w(L"DBG: sync_scan_object::on_object_scanned(%s, %d)", logged.c_str(),
                       static_cast<int>(code));
    replay::scope guard(lock_);
    if (object != current_) return;
    replay::log_info_w(L"DBG: sync_scan_object::on_object_scanned(%s, %d): Signaling", logged.c_str(),
                       static_cast<int>(code));
    replay::set_event_checked(scanned_event_);
}

void sync_scan_object::on_infection_found(const infection& found)
{
    const std::wstring logged = util::escape_control_characters_w(found.object);
    replay::log_info_w(L"DBG: sync_scan_object::on_infection_found(%s)", logged.c_str());
    replay::scope guard(lock_);
    if (found.object != current_) return;
    replay::log_info_w(L"DBG: sync_scan_object::on_infection_found(%s): Signaling", logged.c_str());
    // Stored before the event is set, so a run that sees the event finds the infection in place.
    last_ = found;
    replay::set_event_checked(infection_event_);
}

} // namespace av
