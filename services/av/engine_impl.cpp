/*
 * Connects to the engine library, turns its call-backs into messages for the consumer and carries
 * local edits back to it. Data from the engine goes through a static call-back into a handler,
 * which updates the shared stores and then sends a message. State, settings, schedule and
 * protection are held back until all four have arrived, and are then sent together. An edit goes
 * into its store and a one-item queue, from which a commit sends it. While an edit is queued,
 * incoming data of that kind is dropped, so the stores keep the user's values. Stores, queues and
 * events are shared by all connections; the timer and progress marker belong to one.
 */
#include "av/engine_impl.h"

#include <stdexcept>

#include "Dulmaric/entry_points.h"
#include "Dulmaric/records.h"
#include "Toolkit/BaseNotificationQueue.h"
#include "av/exclusions.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/mutex.h"
#include "replay/scope.h"
#include "util/string_format.h"

namespace av {

// What every engine object of the process shares: the stores, the pending edits and
// the events that say whether the first data has arrived and whether commits were echoed.
struct engine_shared_state {
    replay::mutex data_lock; // settings, schedule, running scan, protection
    engine_settings settings;
    schedule_settings schedule;
    scan_settings running_scan;
    bool protection = false;
    // Written without data_lock, hence atomic. Keeps the newest state while the other first data
    // is awaited, so that the delayed messages can report it.
    std::atomic<uint32_t> last_raw_state{DULM_STATE_NOT_READY};

    // Separate from data_lock because it stays held during the library call that sends the lists.
    replay::mutex exclusions_lock;
    av::exclusions exclusions;

    // At most one snapshot each: the latest local edit not yet sent.
    Toolkit::BaseNotificationQueue<engine_settings> settings_queue;
    Toolkit::BaseNotificationQueue<schedule_settings> schedule_queue;
    // Makes "is an edit pending, take it" one step for concurrent commits.
    replay::mutex commit_lock;

    // Manual reset. Set: no commit of that kind awaits the engine's echo.
    replay::checked_handle settings_ack{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    // Starts set like its twin above: with no commit outstanding, a closing connection has nothing
    // to wait for.
    replay::checked_handle schedule_ack{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    // Manual reset. Set once the first data of that kind has arrived.
    replay::checked_handle state_signal{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    replay::checked_handle settings_signal{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    replay::checked_handle schedule_signal{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    replay::checked_handle protection_signal{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

constexpr long long quiet_time_ms = 1000;
constexpr DWORD echo_wait_ms = 3000;

// Built on first use, which C++ makes thread-safe for a local static, and kept until the process
// ends. Settings and first-data events thus survive the closing of a single connection.
engine_shared_state& shared_state()
{
    static engine_shared_state state;
    return state;
}

// Counts from system start, so setting the clock does not disturb the quiet time. Signed, because
// -1 marks a timer that is not running.
long long now_ms()
{
    return static_cast<long long>(GetTickCount64());
}

// Nothing may propagate into the engine library: a failing call-back is logged and dropped.
template <class Body> void guarded(const char* name, Body body)
{
    try {
        body();
    } catch (...) {
        // Logging can throw as well, for instance while building the string, and that must not
        // reach the library either.
        try {
            replay::log_exception(std::string("av::engine::impl::") + name);
        } catch (...) {
        }
    }
}

// The context is the impl pointer given to DULM_connect. Call this inside guarded(), which catches
// the exception for a null context.
engine::impl& self(void* context)
{
    if (!context) throw replay::exception_w(L"call-back without its engine client");
    return *static_cast<engine::impl*>(context);
}

// Turns a null record into an exception that guarded() logs, so the handlers can take references
// and need no checks of their own.
template <class Record> const Record& record_of(const Record* record)
{
    if (!record) throw replay::exception_w(L"call-back without its record");
    return *record;
}

} // namespace

engine::impl::impl(message_consumer* consumer, engine::commit_mode mode)
    : shared_(shared_state()), consumer_(consumer), mode_(mode)
{}

// A second call on a connected object does nothing. After a failure handle_ is still null, so the
// call can be repeated and the destructor has nothing to close.
void engine::impl::connect()
{
    if (handle_) return;
    loader_ = std::make_unique<Dulmaric::Loader>(Dulmaric::library_path());
    // The events are shared, so one left unset by an earlier connection would make this one wait
    // at its end for an echo it never asked for.
    replay::set_event_checked(shared_.settings_ack);
    replay::set_event_checked(shared_.schedule_ack);

    DULM_callbacks callbacks = {};
    callbacks.state_callback = &impl::state_callback;
    callbacks.settings_callback = &impl::settings_callback;
    callbacks.exclusions_callback = &impl::exclusions_callback;
    callbacks.ap_state_callback = &impl::ap_state_callback;
    callbacks.scan_callback = &impl::scan_callback;
    callbacks.scan_infection_callback = &impl::scan_infection_callback;
    callbacks.running_scan_callback = &impl::running_scan_callback;
    callbacks.ap_scan_infection_callback = &impl::ap_scan_infection_callback;
    callbacks.q_callback = &impl::q_callback;
    callbacks.update_state_callback = &impl::update_state_callback;
    callbacks.update_progress_callback = &impl::update_progress_callback;
    callbacks.schedule_settings_callback = &impl::schedule_settings_callback;
    callbacks.stop_watch_service_callback = &impl::stop_watch_service_callback;

    // Without DULM_close the call-backs could never be stopped, so no connection is made.
    Dulmaric::entry_points bound = Dulmaric::bound_entry_points();
    // Kept in a member because the destructor needs it. loader_ is a member too and is destroyed
    // only after the destructor's body, hence after the close.
    close_ = bound.DULM_close;
    if (!bound.DULM_connect || !close_) throw replay::exception_w(L"Cannot create the engine instance");
    // Has to come before DULM_connect, since call-backs can already run during that call and a
    // progress report may then set it.
    last_percent_ = -1;
    // Call-backs may arrive before handle_ is assigned; the handlers in this class therefore do
    // not use it.
    handle_ = bound.DULM_connect(this, &callbacks);
    if (!handle_) throw replay::exception_w(L"Cannot create the engine instance");
}

// The order matters: send what is pending, give the engine time to echo it, then close. Closing
// first would leave no valid handle for the commit.
engine::impl::~impl()
{
    if (!handle_) return; // never connected: no call-back can come
    try {
        // An exception leaving a destructor would end the process, so a failed commit is logged
        // and the connection is still closed.
        commit_changes(true);
    } catch (...) {
        replay::log_exception("av::engine::impl::~impl");
    }
    // The commit above sets the event of a kind that had nothing pending, so the wait concerns
    // only what it has just sent. The 3 s cover both kinds together.
    HANDLE acks[] = {shared_.settings_ack, shared_.schedule_ack};
    WaitForMultipleObjects(2, acks, TRUE, echo_wait_ms); // a time-out is no error
    // The library returns from DULM_close only once no call-back runs and none can
    // start, so this object and the consumer stay valid for every call-back.
    close_(handle_);
}

// ---- operations ----

void engine::impl::send_exclusions()
{
    // Sends the complete lists, not the difference. With the lock held across the call, the lists
    // cannot change meanwhile and concurrent edits are sent in the order they were made.
    Dulmaric::exclusions_record record(shared_.exclusions);
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_set_exclusions, "DULM_set_exclusions", handle_,
                     record.get());
}

void engine::impl::add_excluded_directory(const std::wstring& folder)
{
    replay::scope guard(shared_.exclusions_lock);
    // Duplicates are not looked for: a folder added twice has two entries.
    shared_.exclusions.folders.push_back(folder);
    send_exclusions();
}

void engine::impl::remove_excluded_directories(const std::set<std::wstring>& folders)
{
    replay::scope guard(shared_.exclusions_lock);
    auto& list = shared_.exclusions.folders;
    // Each name removes its first match only: {A, B, A} without A becomes {B, A}. The break is
    // needed as well because erase invalidates the iterator.
    for (const std::wstring& name : folders) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == name) {
                list.erase(it);
                break;
            }
        }
    }
    // Sent even when no name matched.
    send_exclusions();
}

void engine::impl::remove_excluded_files(const std::set<std::wstring>& keys)
{
    replay::scope guard(shared_.exclusions_lock);
    auto& list = shared_.exclusions.files;
    for (const std::wstring& key : keys) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->second == key) {
                list.erase(it);
                break;
            }
        }
    }
    send_exclusions();
}

void engine::impl::set_engine_settings(const engine_settings& settings, bool commit_now)
{
    {
        // Store and queue change under one lock, so on_settings sees either neither or both.
        // Clearing first leaves only the newest snapshot: after two quick edits just the second is
        // sent.
        replay::scope guard(shared_.data_lock);
        shared_.settings = settings;
        shared_.settings_queue.clear();
        shared_.settings_queue.take(settings);
    }
    // The lock is released by now because a commit calls the consumer and the library, and the
    // handler for the echo needs data_lock on its own thread.
    last_edit_ms_ = now_ms();
    if (commit_now || mode_ == engine::commit_mode::immediate) commit_changes(true);
}

void engine::impl::set_schedule_settings(const schedule_settings& schedule, bool commit_now)
{
    {
        // Same pairing as for the settings; on_schedule relies on it.
        replay::scope guard(shared_.data_lock);
        shared_.schedule = schedule;
        shared_.schedule_queue.clear();
        shared_.schedule_queue.take(schedule);
    }
    // Both kinds share one timer, so a schedule edit also postpones a settings edit that is still
    // waiting.
    last_edit_ms_ = now_ms();
    if (commit_now || mode_ == engine::commit_mode::immediate) commit_changes(true);
}

// Unforced calls are the owner's timer ticks. With an edit at 5000 ms, a tick at 5600 returns and
// one at 6000 commits and stops the timer. A forced call leaves the timer alone, so a later tick
// may pass once and find the queues empty. The queues are shared, so edits made through another
// engine object are sent too.
void engine::impl::commit_changes(bool forced)
{
    if (mode_ == engine::commit_mode::immediate) forced = true;
    if (forced) {
        replay::log_info("engine::impl::commit_changes(1)");
    } else {
        long long last = last_edit_ms_;
        if (last < 0 || now_ms() - last < quiet_time_ms) return;
        // The edits up to now are committed below; until the next edit the owner's ticks
        // return at once instead of asking the system for the queues' events. An edit
        // racing this restarts the timer and is committed at a later tick.
        if (!last_edit_ms_.compare_exchange_strong(last, -1)) return;
    }

    replay::scope guard(shared_.commit_lock);
    if (shared_.settings_queue.has_items()) {
        engine_settings pending = shared_.settings_queue.pop();
        Dulmaric::engine_settings_record record(pending);
        write_to_log(L"commiting settings: " + Dulmaric::log_text(*record.get()));
        // Reset before the call, because the echo may arrive on another thread before invoke
        // returns. Resetting afterwards would wipe it out and the destructor would wait its full
        // time.
        replay::reset_event_checked(shared_.settings_ack);
        Dulmaric::invoke(&Dulmaric::entry_points::DULM_set_engine_settings, "DULM_set_engine_settings",
                         handle_, record.get());
    } else {
        replay::set_event_checked(shared_.settings_ack);
    }

    // An exception in the settings part skips this one, and the schedule edit stays queued for the
    // next commit.
    if (shared_.schedule_queue.has_items()) {
        schedule_settings pending = shared_.schedule_queue.pop();
        replay::log_info("engine::impl::commit_changes: shed settings: paths array: size: %d",
                         static_cast<int>(pending.scan_settings.paths.size()));
        Dulmaric::schedule_record record(pending);
        replay::reset_event_checked(shared_.schedule_ack);
        Dulmaric::invoke(&Dulmaric::entry_points::DULM_set_schedule_settings, "DULM_set_schedule_settings",
                         handle_, record.get());
    } else {
        replay::set_event_checked(shared_.schedule_ack);
    }
}

// The returned copy is made before the guard releases the lock, so the caller gets a consistent
// snapshot. The getters below work the same way.
engine_settings engine::impl::get_engine_settings() const
{
    replay::scope guard(shared_.data_lock);
    return shared_.settings;
}

schedule_settings engine::impl::get_schedule_settings() const
{
    replay::scope guard(shared_.data_lock);
    return shared_.schedule;
}

scan_settings engine::impl::get_running_scan_settings() const
{
    replay::scope guard(shared_.data_lock);
    return shared_.running_scan;
}

bool engine::impl::get_protection_state() const
{
    replay::scope guard(shared_.data_lock);
    return shared_.protection;
}

// ---- messages ----

void engine::impl::send(message* built)
{
    // Takes charge of the message before the consumer is tested, so it has an owner even without a
    // consumer. take() runs on the calling thread, which for call-backs is the library's.
    message_ptr m(built);
    if (consumer_) consumer_->take(m);
}

// Goes to the consumer as a message, unlike replay::log_info, so it is called here without
// data_lock held.
void engine::impl::write_to_log(const std::wstring& text)
{
    send(new write_to_log_message(text));
}

// Only polls, as the time-out is 0. The events are manual reset, so a successful wait leaves them
// set.
bool engine::impl::all_signals_set() const
{
    HANDLE signals[] = {shared_.state_signal, shared_.settings_signal, shared_.schedule_signal,
                        shared_.protection_signal};
    DWORD r = WaitForMultipleObjects(4, signals, TRUE, 0);
    if (r == WAIT_FAILED)
        throw replay::exception("WaitForMultipleObjects returned 0x%08x",
                                static_cast<unsigned>(GetLastError()));
    // Success gives a value from WAIT_OBJECT_0 to WAIT_OBJECT_0 + 3; WAIT_TIMEOUT, 258, is above
    // that and yields false.
    return r < WAIT_OBJECT_0 + 4;
}

// Called after each first arrival has set its event. The first three calls normally just log the
// wait; the one that completes the set sends all four messages.
void engine::impl::commit_delayed_callbacks()
{
    if (!all_signals_set()) {
        write_to_log(L"Waiting for all signals...");
        return;
    }
    engine_settings settings;
    schedule_settings schedule;
    bool protection;
    {
        // Copied under the lock and sent after its release, so the consumer may call the getters
        // from take().
        replay::scope guard(shared_.data_lock);
        settings = shared_.settings;
        schedule = shared_.schedule;
        protection = shared_.protection;
    }
    write_to_log(L"Commit delayed callbacks");
    send(new engine_state_message(Dulmaric::to_engine_state(shared_.last_raw_state)));
    send(new engine_settings_message(settings));
    send(new scheduled_settings_message(schedule));
    send(new ap_state_message(protection));
}

// ---- call-backs ----

void engine::impl::on_state(UINT32 raw_state)
{
    // Stored before the event is set, so whichever call-back completes the set finds a state to
    // send.
    shared_.last_raw_state = raw_state;
    if (raw_state != DULM_STATE_NOT_READY && !all_signals_set()) {
        replay::set_event_checked(shared_.state_signal);
        commit_delayed_callbacks();
        return;
    }
    // Reached once the first data is complete, and also for every not-ready state, which is never
    // held back.
    send(new engine_state_message(Dulmaric::to_engine_state(raw_state)));
    if (raw_state == DULM_STATE_NOT_READY) {
        write_to_log(L"Bad state(Reset all signals)");
        // Starts the gathering again: nothing of these four kinds but a not-ready state is sent
        // until all have arrived anew. The stores keep their last values meanwhile.
        replay::reset_event_checked(shared_.state_signal);
        replay::reset_event_checked(shared_.settings_signal);
        replay::reset_event_checked(shared_.schedule_signal);
        replay::reset_event_checked(shared_.protection_signal);
    }
}

void engine::impl::on_settings(const DULM_engine_settings& record)
{
    write_to_log(L"received settings: " + Dulmaric::log_text(record));
    engine_settings copy;
    {
        // The edit and this check share the data lock, so an echo never lands on an edit.
        replay::scope guard(shared_.data_lock);
        // The local edit wins: the record is neither stored nor sent on, and both settings events
        // stay as they are. The echo of the coming commit brings the data up to date.
        if (shared_.settings_queue.has_items()) {
            guard.unlock();
            write_to_log(L"WARNING: Consumers was not notified about changes because there are unsaved data");
            return;
        }
        replay::set_event_checked(shared_.settings_ack);
        Dulmaric::copy_into(record, shared_.settings);
        copy = shared_.settings;
    }
    // Tested before this kind's own event is set. The other way round, the arrival that completes
    // the set would send only its own message, and the other three would never go out.
    if (all_signals_set()) {
        send(new engine_settings_message(copy));
    } else {
        replay::set_event_checked(shared_.settings_signal);
        commit_delayed_callbacks();
    }
}

void engine::impl::on_schedule(const DULM_schedule& record)
{
    replay::log_info_w(L"Scheduler settings updated: \r\n%s", Dulmaric::log_text(record).c_str());
    schedule_settings copy;
    {
        replay::scope guard(shared_.data_lock);
        // Same rule as for the settings, but looking only at the schedule queue: a pending
        // settings edit does not hold up a schedule.
        if (shared_.schedule_queue.has_items()) {
            guard.unlock();
            write_to_log(
                L"WARNING: Consumers was not notified about changes in schedule settings because there "
                L"are unsaved data");
            return;
        }
        replay::set_event_checked(shared_.schedule_ack);
        Dulmaric::copy_into(record, shared_.schedule);
        copy = shared_.schedule;
    }
    replay::log_info("Number of paths for sched scan: %d", static_cast<int>(copy.scan_settings.paths.size()));
    if (all_signals_set()) {
        send(new scheduled_settings_message(copy));
    } else {
        replay::set_event_checked(shared_.schedule_signal);
        commit_delayed_callbacks();
    }
}

// There is no queue of local edits for protection, so the engine's value is always taken.
void engine::impl::on_ap_state(bool on)
{
    {
        replay::scope guard(shared_.data_lock);
        shared_.protection = on;
    }
    if (all_signals_set()) {
        send(new ap_state_message(on));
    } else {
        replay::set_event_checked(shared_.protection_signal);
        commit_delayed_callbacks();
    }
}

// Exclusions are not part of the awaited first data and are sent on at once.
void engine::impl::on_exclusions(const DULM_exclusions& record)
{
    av::exclusions received = Dulmaric::to_exclusions(record);
    write_to_log(util::wstring_printf(L"received exclusions: %d directory(ies) and %d file(s)",
                                      static_cast<int>(received.folders.size()),
                                      static_cast<int>(received.files.size())));
    {
        replay::scope guard(shared_.exclusions_lock);
        // A copy, since the message below takes over the received lists by move.
        shared_.exclusions = received;
    }
    send(new exclusions_message(std::move(received)));
}

void engine::impl::on_running_scan(const DULM_scan_options& record, INT32 elapsed, INT32 objects,
                                   const WCHAR* last_object)
{
    replay::log_info_w(L"Running scan...\r\n%s", Dulmaric::log_text(record).c_str());
    scan_settings options = Dulmaric::to_scan_settings(record);
    {
        replay::scope guard(shared_.data_lock);
        // Nothing here clears this when a scan ends, so the getter returns the options last
        // reported.
        shared_.running_scan = options;
    }
    send(new running_scan_message(std::move(options), elapsed, objects, Dulmaric::to_text(last_object)));
}

void engine::impl::on_update_progress(uint64_t done, uint64_t total)
{
    // Avoids a division by zero; without a total there is no percentage to compare.
    if (total == 0) return;
    long long percent = static_cast<long long>(done * 100 / total);
    // Passes on a report only when the whole percentage changes: of 1000, 10 gives 1 and is sent,
    // 19 gives 1 again and is dropped, 20 gives 2. The initial -1 equals no percentage, so even 0
    // is reported once.
    if (percent == last_percent_) return;
    last_percent_ = percent;
    send(new update_progress_message(done, total));
}

// Static because the library calls plain functions. Each call-back finds its object through the
// context and does all its work, conversions included, inside guarded().
void engine::impl::state_callback(void* context, UINT32 raw_state)
{
    guarded("state_callback", [&] { self(context).on_state(raw_state); });
}

void engine::impl::settings_callback(void* context, const DULM_engine_settings* settings)
{
    guarded("settings_callback", [&] { self(context).on_settings(record_of(settings)); });
}

void engine::impl::exclusions_callback(void* context, const DULM_exclusions* exclusions)
{
    guarded("exclusions_callback", [&] { self(context).on_exclusions(record_of(exclusions)); });
}

void engine::impl::ap_state_callback(void* context, INT32 on)
{
    // Any non-zero value counts as on.
    guarded("ap_state_callback", [&] { self(context).on_ap_state(on != 0); });
}

void engine::impl::scan_callback(void* context, const WCHAR* object, INT32 count)
{
    guarded("scan_callback",
            [&] { self(context).send(new object_scanned_message(Dulmaric::to_text(object), count)); });
}

void engine::impl::scan_infection_callback(void* context, const DULM_infection* infection)
{
    guarded("scan_infection_callback", [&] {
        self(context).send(new infection_found_message(Dulmaric::to_infection(record_of(infection))));
    });
}

void engine::impl::running_scan_callback(void* context, const DULM_scan_options* options, INT32 elapsed,
                                         INT32 objects, const WCHAR* last_object)
{
    guarded("running_scan_callback",
            [&] { self(context).on_running_scan(record_of(options), elapsed, objects, last_object); });
}

void engine::impl::ap_scan_infection_callback(void* context, const DULM_infection* infection)
{
    guarded("ap_scan_infection_callback", [&] {
        self(context).send(new ap_infection_found_message(Dulmaric::to_infection(record_of(infection))));
    });
}

void engine::impl::q_callback(void* context, UINT32 operation, INT32 count, const DULM_quarantine_item* items)
{
    guarded("q_callback", [&] {
        self(context).send(new quarntine_changed_message(Dulmaric::to_quarantine_operation(operation),
                                                         Dulmaric::to_quarantine_items(items, count)));
    });
}

void engine::impl::update_state_callback(void* context, UINT32 raw_update_state)
{
    guarded("update_state_callback", [&] {
        impl& client = self(context);
        // A new update state makes the next progress report count as the first. Otherwise an
        // update starting at the percentage last sent would have that report dropped.
        client.last_percent_ = -1;
        client.send(new update_state_message(Dulmaric::to_update_state(raw_update_state)));
    });
}

void engine::impl::update_progress_callback(void* context, UINT32 done_low, UINT32 done_high,
                                            UINT32 total_low, UINT32 total_high)
{
    guarded("update_progress_callback", [&] {
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        self(context).on_update_progress((static_cast<uint64_t>(done_high) << 32) | done_low,
                                         (static_cast<uint64_t>(total_high) << 32) | total_low);
    });
}

void engine::impl::schedule_settings_callback(void* context, const DULM_schedule* schedule)
{
    guarded("schedule_settings_callback", [&] { self(context).on_schedule(record_of(schedule)); });
}

void engine::impl::stop_watch_service_callback(void* context)
{
    // Carries no data and touches no store; the message itself is the news.
    guarded("stop_watch_service_callback", [&] { self(context).send(new stop_watch_service_message()); });
}

} // namespace av
