#pragma once
// The mail add-in's engine connection as a blocking scanner: it consumes the engine's
// messages, waits until the engine has reported its state and settings, and scans one
// object at a time (sync_scan_object). Built and destroyed on Outlook's thread; scan
// runs on the add-in's worker thread, take on the engine's threads.
#include <windows.h>

#include <memory>
#include <string>

#include "av/engine.h"
#include "av/infection.h"
#include "av/message_handler.h"
#include "av/sync_scan_object.h"
#include "replay/checked_handle.h"
#include "replay/mutex.h"

namespace av {

class sync_engine : public message_consumer, public message_handler {
public:
    using outcome = sync_scan_object::outcome;

    // Connects to the engine; its first call-backs may come before this returns.
    explicit sync_engine(DWORD settings_wait_ms = 10000, DWORD scan_wait_ms = 300000);
    // Closes the connection first: no call-back runs once that has returned.
    ~sync_engine() override;
    sync_engine(const sync_engine&) = delete;
    sync_engine& operator=(const sync_engine&) = delete;

    void take(message_ptr message) override;

    // One scan at a time. Waits for the engine's state and settings first ("wait_settings
    // returned %d" when they do not come); fills `found` when infected. May throw.
    outcome scan(const std::wstring& name, const void* address, size_t count, infection* found = nullptr);
    void wait_settings();

    void on_engine_state_changed(engine_state state) override;
    void on_engine_settings_changed(const engine_settings& settings) override;
    void on_object_scanned(const std::wstring& object, int32_t code) override;
    void on_infection_found(const infection& found) override;

private:
    const DWORD settings_wait_ms_;
    replay::checked_handle state_event_;
    replay::checked_handle settings_event_;
    replay::mutex scan_lock_;
    std::unique_ptr<sync_scan_object> scan_object_;
    engine_ptr engine_; // last: destroyed first
};

} // namespace av
