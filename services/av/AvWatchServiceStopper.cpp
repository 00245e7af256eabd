/*
 * Asks the AV engine to stop its watch service and waits for the confirmation. Constructing an
 * AvWatchServiceStopper connects to the engine and blocks until both a state and the settings have
 * arrived; only then can stop() send the request. The engine's messages enter through take(), and
 * their handlers set the two events or the service_stopped_ flag. stop_av_watch_service() runs the
 * whole sequence and polls that flag until its time limit. The events must outlive the engine,
 * because the handlers signal them.
 */
#include "av/AvWatchServiceStopper.h"

#include <memory>
#include <string>

#include "Dulmaric/entry_points.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/scope.h"

namespace av {
namespace {

constexpr DWORD engine_wait_ms = 10000;
constexpr DWORD poll_interval_ms = 20;

} // namespace

AvWatchServiceStopper::AvWatchServiceStopper()
{
    replay::log_info("Entering AvWatchServiceStopper's ctor");
    // Both events exist before the engine, which is given `this` and may deliver messages at once.
    // They are manual-reset, so a signal sent before the wait begins is not lost and a repeated
    // one changes nothing.
    state_received_ = replay::checked_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    settings_received_ = replay::checked_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    engine_ = engine_ptr(new engine(this));
    engine_ready_ = true;
    replay::log_info("Waiting for engine to send settings and ready signal");
    HANDLE events[] = {state_received_, settings_received_};
    // TRUE asks for both events, so WAIT_OBJECT_0 means that state and settings have both come, in
    // whichever order.
    DWORD r = WaitForMultipleObjects(2, events, TRUE, engine_wait_ms);
    if (r == WAIT_OBJECT_0) {
        replay::log_info("AvWatchServiceStopper: connected to AV engine");
        return;
    }
    // The engine goes first: its call-backs use the events.
    engine_.reset();
    engine_ready_ = false;
    state_received_.close();
    settings_received_.close();
    if (r == WAIT_TIMEOUT) {
        replay::log_error("Can't stop watch service because connection to AV Engine can't be established");
        throw replay::exception_w(
            L"Can't stop watch service because connection to AV Engine can't be established");
    }
    replay::log_error("WaitForMultipleObjects did not return WAIT_OBJECT_0");
    // A failed wait returns WAIT_FAILED, 0xFFFFFFFF, which this cast shows as -1.
    throw replay::exception_w(L"WaitForMultipleObjects returned %d", static_cast<int>(r));
}

AvWatchServiceStopper::~AvWatchServiceStopper()
{
    replay::log_info("Entering ~AvWatchServiceStopper");
    engine_.reset(); // ends the call-backs before the events go
    state_received_.close();
    settings_received_.close();
    replay::log_info("Leaving ~AvWatchServiceStopper");
}

void AvWatchServiceStopper::take(message_ptr item)
{
    if (item) item->dispatch(*this);
}

void AvWatchServiceStopper::stop()
{
    if (!engine_ready_ || !engine_)
        throw replay::exception_w(L"AvWatchServiceStopper::stop: Engine is not initialized");
    replay::log_info("Making stop_watch_service() dll call");
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_stop_watch_service, "DULM_stop_watch_service",
                     engine_->handle());
    replay::log_info("Made stop_watch_service() dll call");
}

bool AvWatchServiceStopper::service_stopped()
{
    replay::scope guard(lock_);
    return service_stopped_;
}

void AvWatchServiceStopper::on_engine_state_changed(engine_state state)
{
    // A bad state does not set the event: the constructor goes on waiting and times out after 10
    // seconds unless another state follows.
    if (state == bad) {
        replay::log_error("AV Engine indicates that it's in av::bad state");
        return;
    }
    replay::log_info("AvWatchServiceStopper: received state");
    replay::set_event_checked(state_received_);
}

void AvWatchServiceStopper::on_engine_settings_changed(const engine_settings&)
{
    replay::log_info("AvWatchServiceStopper: received settings");
    replay::set_event_checked(settings_received_);
}

void AvWatchServiceStopper::on_watch_service_stopped()
{
    // Guarded by the lock because the thread in stop_av_watch_service() reads the flag through
    // service_stopped() while messages come in.
    replay::scope guard(lock_);
    service_stopped_ = true;
}

void stop_av_watch_service(int timeout_seconds)
{
    replay::log_info("Entering stop_av_watch_service_v1");
    // Throws when the engine does not connect, and then no stop request is sent. This wait of up
    // to 10 seconds is not counted in timeout_seconds.
    auto stopper = std::make_unique<AvWatchServiceStopper>();
    stopper->stop();
    replay::log_info("Stop service request made, awaiting service's signal");

    // Times are cut to whole seconds and the limit is inclusive, so the wait lasts between
    // timeout_seconds and about one second more. With a limit of 5 and a start at 100.9, `started`
    // is 100 and the loop ends once the clock reaches 106, after 5.1 seconds. The flag is checked
    // at least once, even with a limit of 0.
    const ULONGLONG started = GetTickCount64() / 1000;
    do {
        if (stopper->service_stopped()) {
            replay::log_info("Received service's signal, leaving stop_av_watch_service");
            stopper.reset();
            return;
        }
        Sleep(poll_interval_ms);
    } while (GetTickCount64() / 1000 - started <= static_cast<ULONGLONG>(timeout_seconds));

    std::wstring text = L"Service stop request was made, but the service did not go down within " +
                        std::to_wstring(timeout_seconds) + L" seconds. ";
    replay::log_error_w(L"%s", text.c_str());
    // The request is not withdrawn, so the service may still stop later. Unwinding destroys the
    // stopper, which disconnects from the engine.
    throw replay::exception_w(text);
}

} // namespace av
