#pragma once
// The receiving side of engine messages: one operation per message kind, each empty by
// default so a handler overrides only the kinds it cares for.
#include <cstdint>
#include <string>
#include <vector>

#include "av/engine_settings.h"
#include "av/engine_state.h"
#include "av/exclusions.h"
#include "av/infection.h"
#include "av/quarantine_item.h"
#include "av/scan_settings.h"
#include "av/schedule_settings.h"

namespace av {

class message_handler {
public:
    virtual ~message_handler() = default;

    virtual void on_engine_state_changed(engine_state) {}
    virtual void on_engine_settings_changed(const engine_settings&) {}
    virtual void on_exclusions_changed(const exclusions&) {}
    virtual void on_ap_state_changed(bool /*on*/) {}
    virtual void on_ap_infection_found(const infection&) {}
    virtual void on_object_scanned(const std::wstring& /*object*/, int32_t /*count*/) {}
    virtual void on_infection_found(const infection&) {}
    virtual void on_running_scan(const scan_settings&, int32_t /*elapsed*/, int32_t /*objects*/,
                                 const std::wstring& /*last_object*/)
    {}
    virtual void on_quarantine_changed(quarantine_operation, const std::vector<quarantine_item>&) {}
    virtual void on_update_state_changed(update_state) {}
    virtual void on_update_progress(uint64_t /*done*/, uint64_t /*total*/) {}
    virtual void on_schedule_settings_changed(const schedule_settings&) {}
    virtual void on_write_to_log(const std::wstring& /*text*/) {}
    virtual void on_watch_service_stopped() {}
};

} // namespace av
