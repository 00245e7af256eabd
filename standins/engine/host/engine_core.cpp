/*
 * Serves client calls for a scan engine and pushes state changes back to the clients as events. A
 * call enters through handle_call(), is looked up in a handler table by perform(), and its reply
 * is sent before any follow-up steps run. The stored values, the client list, the script and the
 * scan and update flags share one non-recursive mutex, so slow work such as scanning bytes or
 * joining a scan is kept outside it. A change to the stored values is made, saved and broadcast
 * under one hold of that lock. The script can override results, add delays, pin fields and decide
 * how an update run ends.
 */
#include "engine_core.h"

#include "Dulmaric/dulmaric_api.h"
#include "control_commands.h"
#include "saved_state.h"
#include "scan_filter.h"

#include <windows.h>

#include <algorithm>
#include <ctime>

namespace standins::engine::host {
namespace {

// The engine's own part of the settings, as the first start reports it.
constexpr int64_t initial_definitions_date = 1734393600; // 2024-12-17 00:00 UTC

wire::bytes state_event(uint32_t state)
{
    return wire::event(wire::state_slot).u32(state).take();
}

wire::bytes settings_event(const settings_value& v)
{
    return wire::event(wire::settings_slot).value(v).take();
}

wire::bytes schedule_event(const schedule_value& v)
{
    return wire::event(wire::schedule_slot).value(v).take();
}

wire::bytes exclusions_event(const exclusions_value& v)
{
    return wire::event(wire::exclusions_slot).value(v).take();
}

wire::bytes protection_event(bool on)
{
    return wire::event(wire::ap_state_slot).i32(on ? 1 : 0).take();
}

wire::bytes quarantine_event(uint32_t operation, const std::vector<quarantine_item_value>& items)
{
    return wire::event(wire::quarantine_slot).u32(operation).value(items).take();
}

wire::bytes update_state_event(uint32_t state)
{
    return wire::event(wire::update_state_slot).u32(state).take();
}

// "12.0.3.41" -> "12.0.3.42": the last run of digits counts up.
std::wstring next_version(const std::wstring& version)
{
    // The run may be followed by other text, which is kept: "1.9b" gives end = 2 and begin = 2, so
    // the result is "1." + "10" + "b". Leading zeros of the run are lost, so "1.09" becomes "1.10"
    // but "1.007" becomes "1.8".
    size_t end = version.find_last_of(L"0123456789");
    if (end == std::wstring::npos) return version + L".1";
    size_t begin = end;
    while (begin > 0 && iswdigit(version[begin - 1])) --begin;
    unsigned long long n = std::stoull(version.substr(begin, end - begin + 1));
    return version.substr(0, begin) + std::to_wstring(n + 1) + version.substr(end + 1);
}

std::wstring hex(uint64_t v)
{
    // The longest text is "0x" with 16 digits and the terminator, 19 characters, so 24 are enough
    // for a 64-bit value.
    wchar_t text[24];
    swprintf(text, 24, L"0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Sets the pinned "field=value" words on a stored value.
template <class Value> void apply_pins(Value& v, const std::vector<std::wstring>& pins)
{
    for (const auto& pin : pins) {
        // The split is at the first '=', so a value may itself contain one: "a=b=c" sets field a
        // to "b=c". A word without '=' is skipped.
        size_t eq = pin.find(L'=');
        if (eq != std::wstring::npos) assign_field(v, pin.substr(0, eq), pin.substr(eq + 1));
    }
}

// Without separators, a colon or the two dot names, a name joined to a folder cannot lead into
// another folder or address an NTFS stream.
bool plain_file_name(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

} // namespace

// The quarantine folder is built from the member data_folder_, because the parameter has been
// moved from by then. Members are initialised in the order of their declaration, so data_folder_
// has to be declared before quarantine_. The values set in the body are defaults that start()
// replaces when a saved state can be loaded.
engine_core::engine_core(trace_log& trace, std::wstring data_folder, std::wstring log_folder)
    : trace_(trace), data_folder_(std::move(data_folder)), log_folder_(std::move(log_folder)),
      stop_event_(make_event(true)), state_(DULM_STATE_IDLE), quarantine_(data_folder_ + L"\\Quarantine")
{
    settings_.engine_version = L"4.3.1.250";
    settings_.engine_def_version = L"2024.12.17.1";
    settings_.engine_def_date = initial_definitions_date;
    schedule_.mode = 1;
    schedule_.weekdays = 1u << 2;
    schedule_.scan_options.scan_memory = 1;
    schedule_.scan_options.scan_local_machine = 1;
}

// Queued tasks and the watcher callback hold a plain this pointer, so they must have ended before
// the members are destroyed.
engine_core::~engine_core()
{
    shutdown();
}

void engine_core::start(const std::vector<std::wstring>& watch_folders)
{
    {
        // The saved state comes in before the watcher exists, so the first file event already
        // meets the stored protection flag and exclusions. If loading fails, the constructor's
        // values stay.
        std::lock_guard<std::mutex> lock(lock_);
        saved_state s;
        if (saved_state::load(data_folder_ + L"\\engine.state", s)) {
            settings_ = s.settings;
            schedule_ = s.schedule;
            exclusions_ = s.exclusions;
            protection_ = s.protection;
            quarantine_.set_items(s.quarantine);
        }
    }
    // Created after the lock is released, since the callback realtime_file() takes the same lock.
    watcher_ =
        std::make_unique<realtime_watcher>([this](const std::wstring& path) { return realtime_file(path); });
    for (const auto& folder : watch_folders) watcher_->watch(folder);
}

void engine_core::shutdown()
{
    // Tasks and the watcher stop before the lock is taken: both run code that locks it, and
    // waiting for them while holding it could deadlock.
    tasks_.stop();
    if (watcher_) watcher_->stop();
    std::unique_ptr<on_demand_scan> scan;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (scan_) scan_->cancel();
        scan = std::move(scan_);
    }
    scan.reset(); // joins outside the lock: the scan reports through it
    // The clients go last, so what the scan reports while it winds down can still reach them.
    std::lock_guard<std::mutex> lock(lock_);
    clients_.clear();
}

// Polls in steps of 10 ms until the session that asked for the stop has finished or no longer
// exists. A timeout of 25 sleeps at most three times, for waited = 0, 10 and 20; a timeout of 0
// returns at once. With no requester recorded it also returns at once.
void engine_core::wait_for_stop_requester(unsigned timeout_ms)
{
    for (unsigned waited = 0; waited < timeout_ms; waited += 10) {
        std::shared_ptr<client_session> requester;
        {
            // Held only to turn the stored reference into an owning one; finished() and the sleep
            // run without the lock, so sessions can go on working meanwhile.
            std::lock_guard<std::mutex> lock(lock_);
            requester = stop_requester_.lock();
        }
        if (!requester || requester->finished()) return;
        Sleep(10);
    }
}

void engine_core::request_stop(const std::shared_ptr<client_session>& requester)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Recorded before the event is set, so that whoever the event wakes already finds the
        // requester in wait_for_stop_requester().
        stop_requester_ = requester;
    }
    SetEvent(stop_event_.get());
}

// Writes the whole state, not just the changed part. The caller must hold lock_: the members are
// read without locking here, and locking again would break the rule of a non-recursive mutex.
void engine_core::save() const
{
    saved_state s{settings_, schedule_, exclusions_, protection_, quarantine_.items()};
    s.save(data_folder_ + L"\\engine.state");
}

// The caller must hold lock_. Sending under it gives the clients the broadcast events in one
// common order, the order in which the changes were made.
void engine_core::broadcast_locked(const wire::bytes& event)
{
    for (auto& client : clients_) client->send(event);
}

void engine_core::broadcast(const wire::bytes& event)
{
    std::lock_guard<std::mutex> lock(lock_);
    broadcast_locked(event);
}

// Changes only the reported number. It neither starts nor stops a scan, and scan_active_ keeps its
// value, so the next scan report may replace this state.
void engine_core::set_state(uint32_t raw_state)
{
    std::lock_guard<std::mutex> lock(lock_);
    state_ = raw_state;
    broadcast_locked(state_event(raw_state));
}

settings_value engine_core::settings() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return settings_;
}

schedule_value engine_core::schedule() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return schedule_;
}

exclusions_value engine_core::exclusions() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return exclusions_;
}

bool engine_core::protection() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return protection_;
}

std::vector<quarantine_item_value> engine_core::quarantine() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return quarantine_.items();
}

scan_options_value engine_core::running_scan_options() const
{
    std::lock_guard<std::mutex> lock(lock_);
    // A finished scan stays in scan_ until the next start or shutdown(), so its options can still
    // be read here after it has ended. Before the first scan the answer is a default value.
    return scan_ ? scan_->options() : scan_options_value{};
}

// The callback runs with lock_ held, so it must not call engine methods that take the lock
// themselves.
void engine_core::edit_script(const std::function<void(engine_script&)>& edit)
{
    std::lock_guard<std::mutex> lock(lock_);
    edit(script_);
}

// The new list replaces the old one, but values written by earlier pins stay in settings_ until
// something else sets them. The list is kept in the script so that on_set_engine_settings() can
// put the pins back over what a client sends. Nothing is broadcast here.
void engine_core::pin_settings(const std::vector<std::wstring>& fields)
{
    std::lock_guard<std::mutex> lock(lock_);
    script_.pinned_settings = fields;
    apply_pins(settings_, fields);
    save();
}

void engine_core::pin_schedule(const std::vector<std::wstring>& fields)
{
    std::lock_guard<std::mutex> lock(lock_);
    script_.pinned_schedule = fields;
    apply_pins(schedule_, fields);
    save();
}

// Needs start() to have run, because the watcher is used without a check for null.
std::wstring engine_core::info() const
{
    std::lock_guard<std::mutex> lock(lock_);
    std::wstring watched;
    for (const auto& f : watcher_->folders()) watched += (watched.empty() ? L"" : L";") + f;
    return L"data=" + data_folder_ + L"\r\nquarantine=" + quarantine_.folder() + L"\r\nlog=" + log_folder_ +
           L"\r\ntrace=" + trace_.path() + L"\r\nclients=" + std::to_wstring(clients_.size()) +
           L"\r\nstate=" + std::to_wstring(state_) + L"\r\nprotection=" +
           std::to_wstring(protection_ ? 1 : 0) + L"\r\nscanning=" + std::to_wstring(scan_active_ ? 1 : 0) +
           L"\r\nupdating=" + std::to_wstring(updating_ ? 1 : 0) + L"\r\nwatch=" + watched +
           L"\r\nsignatures=" + std::to_wstring(signatures()->count()) + L"\r\n";
}

// Takes no lock, and must stay that way: info() and start_scanning() call it with lock_ held. The
// shared pointer keeps the loaded signatures alive for as long as the caller uses them.
std::shared_ptr<const signature_scanner> engine_core::signatures() const
{
    return signature_scanner::load(data_folder_ + L"\\signatures.txt");
}

// Finds the session by its address. One that is not in the list, such as a client whose connect
// was refused or that has already closed, is passed over without an error.
void engine_core::remove_client(const client_session& session)
{
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == &session) {
            clients_.erase(it);
            return;
        }
    }
}

void engine_core::handle_call(const std::shared_ptr<client_session>& session, uint32_t sequence,
                              uint32_t entry, wire::reader& args)
{
    // Control commands skip the scripted results, the delays and the trace, so a script cannot
    // block the channel that changes it. An exception from a command becomes result 1 with its
    // message as the text.
    if (entry == wire::control_command) {
        std::wstring text;
        uint32_t result;
        try {
            result = control_commands(*this, session).run(args.texts(), text);
        } catch (const std::exception& e) {
            result = 1;
            std::string what = e.what();
            text = std::wstring(what.begin(), what.end());
        }
        session->send(wire::reply(sequence, result, wire::writer().text(text).take()));
        return;
    }
    uint32_t scripted = 0;
    unsigned delay = 0;
    {
        // Result and delay are copied out, so the sleep below holds up only this call and not the
        // other users of the lock.
        std::lock_guard<std::mutex> lock(lock_);
        auto r = script_.results.find(entry);
        if (r != script_.results.end()) scripted = r->second;
        auto d = script_.delays.find(entry);
        if (d != script_.delays.end()) delay = d->second;
    }
    if (delay) Sleep(delay);
    std::wstring described;
    wire::bytes payload;
    after_reply after;
    uint32_t result;
    try {
        result = perform(session, entry, args, scripted, described, payload, after);
    } catch (const wire::malformed&) {
        // A handler reads its arguments before it changes anything, so a malformed message leaves
        // the engine's state as it was. The call is still traced and answered.
        result = DULM_RESULT_BAD_PARAMETERS;
    }
    trace_.write(L"[client " + std::to_wstring(session->id()) + L" pid " +
                 std::to_wstring(session->process_id()) + L"] " + wire::entry_name(entry) + L"(" + described +
                 L") = " + std::to_wstring(result));
    session->send(wire::reply(sequence, result, payload));
    // These steps run once the reply has been sent, so a connecting client gets its answer before
    // its first events.
    for (auto& step : after) step();
}

uint32_t engine_core::perform(const std::shared_ptr<client_session>& session, uint32_t entry,
                              wire::reader& args, uint32_t scripted, std::wstring& described,
                              wire::bytes& payload, after_reply& after)
{
    const auto found = handlers().find(entry);
    if (found == handlers().end()) return DULM_RESULT_BAD_PARAMETERS;
    // Only scripted results in this range keep most handlers from doing their work. Another
    // non-zero result is returned although the work is done, which lets a script combine a real
    // effect with an odd answer.
    const bool fail = scripted >= DULM_RESULT_BAD_PARAMETERS && scripted <= DULM_RESULT_FAILED;
    call c{session, entry, args, scripted, fail, described, payload, after};
    return (this->*found->second)(c);
}

const std::map<uint32_t, engine_core::handler>& engine_core::handlers()
{
    // Built once, on first use. Entries that differ only in direction or operation share a
    // handler, which tells them apart by c.entry.
    static const std::map<uint32_t, handler> table = {
        {wire::DULM_connect, &engine_core::on_connect},
        {wire::DULM_close, &engine_core::on_close},
        {wire::DULM_get_engine_state, &engine_core::on_get_engine_state},
        {wire::DULM_activate_protection, &engine_core::on_protection},
        {wire::DULM_deactivate_protection, &engine_core::on_protection},
        {wire::DULM_set_engine_settings, &engine_core::on_set_engine_settings},
        {wire::DULM_set_exclusions, &engine_core::on_set_exclusions},
        {wire::DULM_set_default_exts, &engine_core::on_set_default_exts},
        {wire::DULM_stop_scanning, &engine_core::on_stop_scanning},
        {wire::DULM_start_updating, &engine_core::on_start_updating},
        {wire::DULM_cancel_updating, &engine_core::on_cancel_updating},
        {wire::DULM_get_quarantine_items, &engine_core::on_get_quarantine_items},
        {wire::DULM_restore_quarantine_items, &engine_core::on_quarantine_operation},
        {wire::DULM_delete_quarantine_items, &engine_core::on_quarantine_operation},
        {wire::DULM_restore_and_exclude_quarantine_items, &engine_core::on_quarantine_operation},
        {wire::DULM_start_scanning, &engine_core::on_start_scanning},
        {wire::DULM_scan_object, &engine_core::on_scan_object},
        {wire::DULM_set_schedule_settings, &engine_core::on_set_schedule_settings},
        {wire::DULM_delete_log_file, &engine_core::on_delete_log_file},
        {wire::DULM_stop_watch_service, &engine_core::on_stop_watch_service},
    };
    return table;
}

uint32_t engine_core::on_connect(call& c)
{
    const uint32_t pid = c.args.u32();
    c.session->set_process_id(pid);
    c.described = L"pid=" + std::to_wstring(pid);
    // Any non-zero scripted result refuses the connection here, not only those counted as
    // failures. A refused session is not added to clients_ and so gets no broadcasts.
    if (c.scripted) return c.scripted;
    auto session = c.session;
    // First data and joining the list happen under one lock, so no change can slip between them:
    // it is either in the first data or arrives later as a broadcast. The session is captured by
    // value because c is gone by the time this runs.
    c.after.push_back([this, session] {
        std::lock_guard<std::mutex> lock(lock_);
        send_first_data(*session);
        clients_.push_back(session);
    });
    return c.scripted;
}

uint32_t engine_core::on_close(call& c)
{
    // The session leaves the list even when a failure is scripted.
    remove_client(*c.session);
    return c.scripted;
}

uint32_t engine_core::on_get_engine_state(call& c)
{
    std::lock_guard<std::mutex> lock(lock_);
    // The state is put in the payload even when the scripted result is a failure.
    c.payload = wire::writer().u32(state_).take();
    c.described = L"-> " + std::to_wstring(state_);
    return c.scripted;
}

uint32_t engine_core::on_protection(call& c)
{
    if (c.fail) return c.scripted;
    std::lock_guard<std::mutex> lock(lock_);
    protection_ = c.entry == wire::DULM_activate_protection;
    save();
    broadcast_locked(protection_event(protection_));
    return c.scripted;
}

uint32_t engine_core::on_set_engine_settings(call& c)
{
    // Decoded and described before the failure check, so the trace shows what the client sent even
    // for a scripted refusal.
    settings_value v = c.args.settings();
    c.described = describe(v);
    if (c.fail) return c.scripted;
    std::lock_guard<std::mutex> lock(lock_);
    // Versions and the definitions date are the engine's own.
    v.engine_version = settings_.engine_version;
    v.engine_def_version = settings_.engine_def_version;
    v.engine_def_date = settings_.engine_def_date;
    // Pins come after the engine's own fields, so a pin can also override a version or the
    // definitions date.
    apply_pins(v, script_.pinned_settings);
    settings_ = v;
    save();
    // Sends the stored value, not the one received, so clients see the pins and the engine's own
    // fields. The calling client, if connected, gets this event before the reply to its call.
    broadcast_locked(settings_event(settings_));
    return c.scripted;
}

uint32_t engine_core::on_set_exclusions(call& c)
{
    exclusions_value v = c.args.exclusions();
    c.described = describe(v);
    if (c.fail) return c.scripted;
    std::lock_guard<std::mutex> lock(lock_);
    exclusions_ = v;
    save();
    broadcast_locked(exclusions_event(exclusions_));
    return c.scripted;
}

uint32_t engine_core::on_set_default_exts(call& c)
{
    return c.scripted;
}

uint32_t engine_core::on_stop_scanning(call& c)
{
    // Succeeds also when no scan runs; stop_scanning() then does nothing.
    if (!c.fail) stop_scanning();
    return c.scripted;
}

uint32_t engine_core::on_start_updating(call& c)
{
    if (!c.fail) start_updating();
    return c.scripted;
}

uint32_t engine_core::on_cancel_updating(call& c)
{
    if (!c.fail) cancel_updating();
    return c.scripted;
}

uint32_t engine_core::on_get_quarantine_items(call& c)
{
    if (c.fail) return c.scripted;
    std::lock_guard<std::mutex> lock(lock_);
    // The list travels as an event to the asking session alone, ahead of the reply, whose payload
    // stays empty.
    c.session->send(quarantine_event(DULM_QUARANTINE_LIST_OR_ADD, quarantine_.items()));
    return c.scripted;
}

uint32_t engine_core::on_quarantine_operation(call& c)
{
    auto items = c.args.quarantine_items();
    c.described = L"count=" + std::to_wstring(items.size()) + L", items=" + describe(items);
    if (c.fail) return c.scripted;
    const uint32_t result = quarantine_operation(c.entry, items);
    // A real error wins over the scripted result; the scripted one is used only when the operation
    // itself returned zero.
    return result ? result : c.scripted;
}

uint32_t engine_core::on_start_scanning(call& c)
{
    scan_options_value v = c.args.scan_options();
    c.described = describe(v);
    if (c.fail) return c.scripted;
    const uint32_t result = start_scanning(v);
    return result ? result : c.scripted;
}

uint32_t engine_core::on_scan_object(call& c)
{
    // The reads must follow the order of the fields in the message, since each one moves the
    // reader on. The two numbers are only traced; the scan uses the name and the data.
    std::wstring name = c.args.text();
    const uint64_t value1 = c.args.u64();
    const uint64_t value2 = c.args.u64();
    wire::bytes data = c.args.blob();
    c.described =
        L"object=" + quote(name) + L", value1=" + hex(value1) + L", value2=" + std::to_wstring(value2);
    if (c.fail) return c.scripted;
    unsigned delay = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        delay = script_.scan_delay_ms;
    }
    // Name and data are copied into the task because it can outlive this call. The reply does not
    // wait for the scan, whose outcome arrives as events.
    tasks_.post([this, name, data] { scan_object(name, data); }, delay);
    return c.scripted;
}

uint32_t engine_core::on_set_schedule_settings(call& c)
{
    schedule_value v = c.args.schedule();
    c.described = describe(v);
    if (c.fail) return c.scripted;
    std::lock_guard<std::mutex> lock(lock_);
    v.last_scan_time = schedule_.last_scan_time; // the engine's own record
    apply_pins(v, script_.pinned_schedule);
    schedule_ = v;
    save();
    broadcast_locked(schedule_event(schedule_));
    return c.scripted;
}

uint32_t engine_core::on_delete_log_file(call& c)
{
    std::wstring name = c.args.text();
    c.described = L"name=" + quote(name);
    if (c.fail) return c.scripted;
    const uint32_t result = delete_log_file(name);
    return result ? result : c.scripted;
}

uint32_t engine_core::on_stop_watch_service(call& c)
{
    if (c.fail) return c.scripted;
    long long delay;
    {
        std::lock_guard<std::mutex> lock(lock_);
        delay = script_.stop_watch_delay_ms;
    }
    // A negative delay means the event is not sent at all. Zero still goes through the task queue.
    if (delay >= 0)
        tasks_.post([this] { broadcast(wire::event(wire::stop_watch_service_slot).take()); },
                    static_cast<unsigned>(delay));
    return c.scripted;
}

// The caller must hold lock_. The script's list decides both which values a new client gets and in
// what order; slots not handled here are skipped, and a slot listed twice is sent twice.
void engine_core::send_first_data(client_session& session)
{
    for (uint32_t slot : script_.first_data) {
        switch (slot) {
        case wire::state_slot:
            session.send(state_event(state_));
            break;
        case wire::settings_slot:
            session.send(settings_event(settings_));
            break;
        case wire::schedule_slot:
            session.send(schedule_event(schedule_));
            break;
        case wire::ap_state_slot:
            session.send(protection_event(protection_));
            break;
        case wire::exclusions_slot:
            session.send(exclusions_event(exclusions_));
            break;
        default:
            break;
        }
    }
    // A client that comes while a scan runs learns about it at once.
    if (scan_ && scan_active_) {
        // Uses the same event layout as running_scan(), so a newcomer needs no special handling
        // for it.
        int32_t elapsed = 0, objects = 0;
        std::wstring last;
        scan_->progress(elapsed, objects, last);
        session.send(wire::event(wire::running_scan_slot)
                         .value(scan_->options())
                         .i32(elapsed)
                         .i32(objects)
                         .text(last)
                         .take());
    }
}

// Handles each item on its own, so one failure does not stop the rest, and the call returns
// success even then. If A and C are restored and B is unknown, one restore event carries A and C
// and one error event carries B. With the restore-and-exclude entry, the exclusions event follows
// with the paths of A and C added.
uint32_t engine_core::quarantine_operation(uint32_t entry, const std::vector<quarantine_item_value>& items)
{
    std::vector<quarantine_item_value> done;
    std::vector<quarantine_item_value> failed;
    std::vector<std::wstring> restored_paths;
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& requested : items) {
        quarantine_item_value item;
        if (entry == wire::DULM_delete_quarantine_items) {
            if (quarantine_.remove(requested.unique_name, &item))
                done.push_back(item);
            else
                failed.push_back(requested);
            continue;
        }
        const quarantine_item_value* known = quarantine_.find(requested.unique_name);
        if (!known) {
            failed.push_back(requested);
            continue;
        }
        // Real-time protection must not take back what the engine itself restores.
        std::wstring target = quarantine_store::original_path(*known);
        // Registered before the file is written, since the watcher may notice it as soon as it
        // appears.
        if (watcher_) watcher_->ignore_once(target);
        unsigned long error = 0;
        if (quarantine_.restore(requested.unique_name, &item, &error)) {
            done.push_back(item);
            restored_paths.push_back(target);
        } else {
            // No file was restored, so the exemption is withdrawn; otherwise a later file at this
            // path could use it up.
            if (watcher_) watcher_->forget_ignore(target);
            failed.push_back(requested);
        }
    }
    if (entry == wire::DULM_restore_and_exclude_quarantine_items) {
        // done and restored_paths are filled together for restores, so the same index means the
        // same item in both.
        for (size_t i = 0; i < done.size(); ++i)
            exclusions_.files.push_back({done[i].unique_name, restored_paths[i]});
    }
    save();
    if (!done.empty()) {
        broadcast_locked(quarantine_event(
            entry == wire::DULM_delete_quarantine_items ? DULM_QUARANTINE_DELETE : DULM_QUARANTINE_RESTORE,
            done));
    }
    if (!failed.empty()) broadcast_locked(quarantine_event(DULM_QUARANTINE_ERROR, failed));
    if (entry == wire::DULM_restore_and_exclude_quarantine_items && !done.empty())
        broadcast_locked(exclusions_event(exclusions_));
    return DULM_RESULT_SUCCESS;
}

// Allows one scan at a time. The finished scan is moved out and destroyed without the lock,
// because destroying it joins its thread, and that thread may need the lock for a last report.
uint32_t engine_core::start_scanning(const scan_options_value& options)
{
    std::unique_ptr<on_demand_scan> previous;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (scan_active_) return DULM_RESULT_FAILED;
        previous = std::move(scan_);
    }
    previous.reset();
    std::lock_guard<std::mutex> lock(lock_);
    // Checked again because the lock was released in between and another client may have started a
    // scan.
    if (scan_active_) return DULM_RESULT_FAILED;
    // The extension choice comes from this scan's own options, while real-time checks take it from
    // the settings.
    scan_ = std::make_unique<on_demand_scan>(*this, options, signatures(),
                                             scan_filter(settings_, exclusions_, options.use_extensions != 0),
                                             script_.scan_delay_ms);
    // The flags are set before the scan starts, so its first report finds them right.
    scan_active_ = true;
    scan_cancel_requested_ = false;
    scan_->start();
    return DULM_RESULT_SUCCESS;
}

// Only asks the scan to stop; scan_ended() completes the cancellation. A second request while the
// first is pending is ignored, so the canceling state is broadcast once.
void engine_core::stop_scanning()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!scan_active_ || scan_cancel_requested_) return;
    scan_cancel_requested_ = true;
    scan_->cancel();
    state_ = DULM_STATE_SCAN_CANCELING;
    broadcast_locked(state_event(state_));
}

void engine_core::scan_state(uint32_t raw_state)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Late progress states are dropped after a cancel, so they cannot replace the canceling state
    // that clients have already seen.
    if (scan_cancel_requested_) return;
    state_ = raw_state;
    broadcast_locked(state_event(state_));
}

void engine_core::running_scan(const scan_options_value& options, int32_t elapsed, int32_t objects,
                               const std::wstring& last_object)
{
    broadcast(wire::event(wire::running_scan_slot)
                  .value(options)
                  .i32(elapsed)
                  .i32(objects)
                  .text(last_object)
                  .take());
}

void engine_core::object_scanned(const std::wstring& object, int32_t count)
{
    broadcast(wire::event(wire::scan_slot).text(object).i32(count).take());
}

// The caller must hold lock_, as this changes the quarantine and saves. A file that cannot be
// moved is reported as skipped, not as an error.
int32_t engine_core::quarantine_file(const std::wstring& path, const std::wstring& infection_name)
{
    unsigned long error = 0;
    auto item = quarantine_.add(path, infection_name, &error);
    if (!item) return DULM_ACTION_SKIPPED;
    save();
    return DULM_ACTION_QUARANTINED;
}

void engine_core::infection_found(const std::wstring& object, const detection& found, bool detect_only,
                                  bool in_memory)
{
    std::lock_guard<std::mutex> lock(lock_);
    // The count before and after shows whether an item was really added, so no quarantine event
    // goes out for a skipped file. In-memory finds are skipped because there is no file to move.
    size_t before = quarantine_.items().size();
    int32_t action = detect_only || in_memory ? DULM_ACTION_SKIPPED : quarantine_file(object, found.name);
    infection_value v{object, found.name, {L"offset " + std::to_wstring(found.offset)},
                      action, 1,          found.kind};
    broadcast_locked(wire::event(wire::scan_infection_slot).value(v).take());
    if (quarantine_.items().size() > before)
        broadcast_locked(quarantine_event(DULM_QUARANTINE_LIST_OR_ADD, {quarantine_.items().back()}));
}

void engine_core::scan_ended(bool canceled)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A cancel request counts even if the scan reached its end before noticing it, so the client
    // that asked sees its request confirmed.
    canceled = canceled || scan_cancel_requested_;
    broadcast_locked(state_event(canceled ? DULM_STATE_SCAN_CANCELED : DULM_STATE_SCAN_FINISHED));
    // Back to idle without a word, so that a client connecting later does not take the
    // last scan's end for news.
    state_ = DULM_STATE_IDLE;
    // Lets start_scanning() accept a new scan. The scan object itself stays for start_scanning()
    // or shutdown() to destroy, since destroying it here would mean joining under the lock.
    scan_active_ = false;
    scan_cancel_requested_ = false;
}

void engine_core::scan_object(const std::wstring& name, const wire::bytes& data)
{
    // settings() locks for itself, so the lock is taken here only after the scan, for sending. A
    // find goes out before the event that marks the object as scanned, and is reported as skipped
    // since nothing is quarantined.
    settings_value s = settings();
    auto found =
        signatures()->scan_bytes(data.data(), data.size(), s.detect_viruses != 0, s.detect_spyware != 0);
    std::lock_guard<std::mutex> lock(lock_);
    if (found) {
        infection_value v{
            name, found->name, {L"offset " + std::to_wstring(found->offset)}, DULM_ACTION_SKIPPED,
            1,    found->kind};
        broadcast_locked(wire::event(wire::scan_infection_slot).value(v).take());
    }
    broadcast_locked(wire::event(wire::scan_slot).text(name).i32(1).take());
}

// Returns false only when the file could not be read because another process has it open or
// locked; the other outcomes, including other read errors, return true. Settings and exclusions
// are copied first, so the file is scanned without holding the lock.
bool engine_core::realtime_file(const std::wstring& path)
{
    settings_value s;
    exclusions_value x;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!protection_) return true;
        s = settings_;
        x = exclusions_;
    }
    if (scan_filter(s, x, s.use_extensions != 0).skips_file(path)) return true;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    // A limit of 0 means no limit, and a file whose attributes cannot be read goes on to the scan.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes) && s.ap_max_scan_file_size) {
        uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
        // The limit is in units of 1024 bytes: with 10, a file of 10240 bytes is scanned and one
        // of 10241 is passed over. Widening first keeps the product from overflowing 32 bits.
        if (size > uint64_t(s.ap_max_scan_file_size) * 1024) return true;
    }
    std::optional<detection> found;
    uint64_t size = 0;
    unsigned long error = 0;
    if (!signatures()->scan_file(path, s.detect_viruses != 0, s.detect_spyware != 0, found, size, error))
        return error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION;
    if (!found) return true;
    std::lock_guard<std::mutex> lock(lock_);
    size_t before = quarantine_.items().size();
    // Reads the current setting, not the copy, so a switch to detect-only during the scan already
    // counts.
    int32_t action = settings_.ap_detect_only ? DULM_ACTION_SKIPPED : quarantine_file(path, found->name);
    infection_value v{path,   found->name, {L"offset " + std::to_wstring(found->offset)},
                      action, 1,           found->kind};
    broadcast_locked(wire::event(wire::ap_scan_infection_slot).value(v).take());
    if (quarantine_.items().size() > before)
        broadcast_locked(quarantine_event(DULM_QUARANTINE_LIST_OR_ADD, {quarantine_.items().back()}));
    return true;
}

void engine_core::start_updating()
{
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (updating_) return;
        updating_ = true;
        // Gives this run its own number, which its queued steps carry with them.
        generation = ++update_generation_;
    }
    tasks_.post([this, generation] { update_step(generation, 0); });
}

void engine_core::cancel_updating()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!updating_) return;
    updating_ = false;
    // Makes steps still in the queue outdated. If run 1 is cancelled the counter becomes 2 and a
    // restart takes 3, so a leftover step of run 1 cannot push the new run forward.
    ++update_generation_;
    broadcast_locked(update_state_event(DULM_UPDATE_CANCELLED));
}

// Step 0 checks; then, for an update that finds something, downloading with progress in
// `update_steps` parts, applying, finished and the new definitions in the settings.
void engine_core::update_step(unsigned generation, unsigned step)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!updating_ || generation != update_generation_) return;
    const engine_script& s = script_;
    // Zero parts count as one, which also keeps the division below valid.
    const unsigned steps = s.update_steps ? s.update_steps : 1;
    // The posted task takes copies of the numbers only; the reference to the script is used just
    // while this step holds the lock.
    auto next = [this, generation, step, &s] {
        tasks_.post([this, generation, step] { update_step(generation, step + 1); }, s.update_step_ms);
    };
    if (step == 0) {
        broadcast_locked(update_state_event(DULM_UPDATE_CHECKING));
        next();
    } else if (step == 1) {
        if (s.update == engine_script::update_outcome::no_update ||
            s.update == engine_script::update_outcome::failed) {
            broadcast_locked(update_state_event(s.update == engine_script::update_outcome::failed
                                                    ? DULM_UPDATE_FAILED
                                                    : DULM_UPDATE_NO_UPDATE));
            updating_ = false;
            return;
        }
        broadcast_locked(update_state_event(DULM_UPDATE_DOWNLOADING));
        broadcast_locked(wire::event(wire::update_progress_slot).u64(0).u64(s.update_total).take());
        next();
    } else if (step <= steps + 1) {
        // The last part reports the full total, so rounding cannot leave it short. With 4 steps
        // and a total of 1003, steps 2 to 5 report 250, 500, 750 and 1003; step 6 then applies and
        // step 7 finishes.
        uint64_t done = step - 1 == steps ? s.update_total : s.update_total / steps * (step - 1);
        broadcast_locked(wire::event(wire::update_progress_slot).u64(done).u64(s.update_total).take());
        next();
    } else if (step == steps + 2) {
        broadcast_locked(update_state_event(DULM_UPDATE_APPLYING));
        next();
    } else {
        broadcast_locked(update_state_event(DULM_UPDATE_FINISHED));
        settings_.engine_def_version = next_version(settings_.engine_def_version);
        // The date grows by at least one second even when the clock is behind the stored date, so
        // new definitions are always dated later than the old ones.
        settings_.engine_def_date = std::max<int64_t>(settings_.engine_def_date + 1, std::time(nullptr));
        save();
        broadcast_locked(settings_event(settings_));
        updating_ = false;
    }
}

uint32_t engine_core::delete_log_file(const std::wstring& name)
{
    // The name comes from a client, so it is checked before it is joined to the folder. Without a
    // log folder the path would start at the root of the drive, hence the second check.
    if (!plain_file_name(name)) return DULM_RESULT_BAD_PARAMETERS;
    if (log_folder_.empty()) return DULM_RESULT_FAILED;
    return DeleteFileW((log_folder_ + L"\\" + name).c_str()) ? DULM_RESULT_SUCCESS : DULM_RESULT_FAILED;
}

} // namespace standins::engine::host
