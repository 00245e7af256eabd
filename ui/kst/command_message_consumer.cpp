/*
 * Lets a command's thread sleep until the engine has reported its first data. Messages arriving
 * through take are dispatched to handlers that log or note a little and set an event;
 * wait_for_engine_data blocks on those events against one overall deadline. The connection class
 * ties the consumer's lifetime to the engine that calls it.
 */
#include "kst/command_message_consumer.h"

#include "kst/detail_log.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "util/string_format.h"

namespace kst {
namespace {

// The engine answers within moments; a command does not wait longer than this.
constexpr ULONGLONG engine_data_limit_ms = 30000;
constexpr DWORD still_set_ms = 200;

// Manual reset matters: the wait below tests the same events several times, and an auto-reset
// event would be cleared by the first successful wait.
HANDLE new_event()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

} // namespace

command_message_consumer::command_message_consumer()
    : state_(new_event()), settings_(new_event()), update_(new_event()), schedule_(new_event()),
      protection_(new_event())
{}

void command_message_consumer::take(av::message_ptr item)
{
    if (item) item->dispatch(*this);
}

void command_message_consumer::on_engine_state_changed(av::engine_state state)
{
    log_detail(util::wstring_printf(L"engine state received %d", static_cast<int>(state)));
    // A bad state is logged but does not set the event, so a waiting command keeps waiting for a
    // usable one.
    if (state != av::bad) replay::set_event_checked(state_);
}

void command_message_consumer::on_engine_settings_changed(const av::engine_settings& settings)
{
    log_detail(util::wstring_printf(L"engine settings received (%s)", settings.upd_s.update_url.c_str()));
    replay::set_event_checked(settings_);
}

void command_message_consumer::on_ap_state_changed(bool on)
{
    log_detail(util::wstring_printf(L"ap state received: %d", on ? 1 : 0));
    // Stored before the event is set, so a thread woken by it reads the new value.
    protection_state_ = on ? 1 : 0;
    replay::set_event_checked(protection_);
}

void command_message_consumer::on_update_state_changed(av::update_state)
{
    replay::set_event_checked(update_);
}

// Shares the event with the state change above, so a waiter cannot tell from it which of the two
// arrived.
void command_message_consumer::on_update_progress(uint64_t, uint64_t)
{
    replay::set_event_checked(update_);
}

void command_message_consumer::on_schedule_settings_changed(const av::schedule_settings& schedule)
{
    log_detail(L"schedule settings received: " + av::format_schedule_settings(schedule));
    replay::set_event_checked(schedule_);
}

void command_message_consumer::wait_for_engine_data()
{
    const ULONGLONG started = GetTickCount64();
    HANDLE first_data[] = {state_, settings_, schedule_};
    for (;;) {
        const ULONGLONG waited = GetTickCount64() - started;
        // Each round gets only what remains of the limit: after 12000 ms, 18000 are left. Past the
        // limit the value is 0 instead of an unsigned wrap-around, and the wait then just tests
        // the events once.
        const DWORD left =
            waited >= engine_data_limit_ms ? 0 : static_cast<DWORD>(engine_data_limit_ms - waited);
        const DWORD result = WaitForMultipleObjects(3, first_data, TRUE, left);
        if (result == WAIT_TIMEOUT) {
            // The text spells out the limit, so it has to change together with
            // engine_data_limit_ms.
            const wchar_t* text =
                L"the engine did not send its state, settings and schedule within 30 seconds";
            replay::log_error_w(L"%s", text);
            throw replay::exception_w(text);
        }
        if (result != WAIT_OBJECT_0) {
            replay::log_error("WaitForMultipleObjects returned %d", static_cast<int>(result));
            // A failed wait would probably fail again at once, so it ends the command instead of
            // looping.
            if (result == WAIT_FAILED)
                throw replay::exception_w(L"WaitForMultipleObjects returned %d", static_cast<int>(result));
            continue;
        }
        // A command may have reset an event in between: then the engine's answer is still due.
        if (replay::wait_checked(state_, still_set_ms) && replay::wait_checked(settings_, still_set_ms))
            return;
    }
}

// The engine receives the consumer's address, so consumer_ must stay declared before engine_ to be
// constructed first.
command_engine_connection::command_engine_connection() : engine_(new av::engine(&consumer_)) {}

command_engine_connection::~command_engine_connection()
{
    engine_.reset();
}

} // namespace kst
