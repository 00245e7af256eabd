#pragma once
// Asks the engine to stop its watch service and waits, for a bounded time, until the
// engine reports that the service went down. Uses a short-lived engine connection of
// its own, whose messages it handles at once on the engine's call-back thread.
#include <windows.h>

#include "Toolkit/MessageConsumer.h"
#include "av/engine.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "replay/checked_handle.h"
#include "replay/mutex.h"

namespace av {

class AvWatchServiceStopper : public message_consumer, public message_handler {
public:
    // Connects and waits up to 10 s for the engine's state and settings; throws
    // replay::exception_w when they do not come.
    AvWatchServiceStopper();
    ~AvWatchServiceStopper() override;
    AvWatchServiceStopper(const AvWatchServiceStopper&) = delete;
    AvWatchServiceStopper& operator=(const AvWatchServiceStopper&) = delete;

    void take(message_ptr item) override;

    // Asks the engine to stop the watch service.
    void stop();
    bool service_stopped();

    void on_engine_state_changed(engine_state state) override;
    void on_engine_settings_changed(const engine_settings& settings) override;
    void on_watch_service_stopped() override;

private:
    replay::mutex lock_; // guards service_stopped_
    bool service_stopped_ = false;
    bool engine_ready_ = false;
    // Manual reset; the engine's call-backs set them, so they outlive the engine below.
    replay::checked_handle state_received_;
    replay::checked_handle settings_received_;
    engine_ptr engine_;
};

// Throws replay::exception_w when the service does not go down within `timeout_seconds`.
void stop_av_watch_service(int timeout_seconds);

} // namespace av
