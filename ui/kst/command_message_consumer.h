#pragma once
// The engine connection of a maintenance command ("/default", "/check", "/import"): the
// consumer turns the engine's messages into events on the engine's call-back thread, and
// the command's own thread waits on them.
#include <windows.h>

#include <atomic>

#include "av/engine.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "replay/checked_handle.h"

namespace kst {

class command_message_consumer : public av::message_consumer, public av::message_handler {
public:
    // The five events, manual reset, not signalled; throws "Invalid handle, #%d".
    command_message_consumer();
    command_message_consumer(const command_message_consumer&) = delete;
    command_message_consumer& operator=(const command_message_consumer&) = delete;

    // Dispatches to the handlers below at once, on the engine's call-back thread.
    void take(av::message_ptr item) override;

    void on_engine_state_changed(av::engine_state state) override;
    void on_engine_settings_changed(const av::engine_settings& settings) override;
    void on_ap_state_changed(bool on) override;
    void on_update_state_changed(av::update_state state) override;
    void on_update_progress(uint64_t done, uint64_t total) override;
    void on_schedule_settings_changed(const av::schedule_settings& schedule) override;

    // Until the state, settings and schedule events are all set, and the state and
    // settings events are still set a moment later. Throws replay::exception_w (logged
    // at the error level) when that takes longer than 30 s.
    void wait_for_engine_data();

    HANDLE settings_event() const { return settings_; }
    HANDLE schedule_event() const { return schedule_; }
    HANDLE update_event() const { return update_; }
    // The last protection state the engine reported; -1 until it has.
    int protection_state() const { return protection_state_; }

private:
    replay::checked_handle state_;
    replay::checked_handle settings_;
    replay::checked_handle update_;
    replay::checked_handle schedule_;
    replay::checked_handle protection_;
    std::atomic<int> protection_state_{-1};
};

// A command's own engine object over its own consumer; the engine goes first, so no
// call-back reaches a destroyed consumer.
class command_engine_connection {
public:
    command_engine_connection();
    ~command_engine_connection();
    command_engine_connection(const command_engine_connection&) = delete;
    command_engine_connection& operator=(const command_engine_connection&) = delete;

    command_message_consumer& consumer() { return consumer_; }
    av::engine& engine() { return *engine_; }

private:
    command_message_consumer consumer_;
    av::engine_ptr engine_;
};

} // namespace kst
