/*
 * Loads the engine library by its exports and turns its call-backs into a list that tests can wait
 * on and search. connect() hands over a table of handlers with the client itself as context; each
 * handler packs its arguments into an event with a slot number and passes it to record(), which
 * stamps and stores it. Entry-point calls are bracketed by begin_call() and end_call(), so that
 * inside_call() can later compare an event's time with them. Call-backs may come on other threads,
 * so the lists and the pending action are guarded by lock_.
 */
#include "engine/tests/support/engine_test_client.h"

#include "engine/common/record_holders.h"

#include <shlobj.h>

#include <stdexcept>

namespace standins::engine::tests {
namespace {

// Fn is deduced from the member being filled, so the type declared in the class decides how the
// export is called. A missing export throws at load time instead of leaving a null pointer to be
// called later.
template <class Fn> void bind(HMODULE module, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn) throw std::runtime_error(std::string("missing export ") + name);
}

test_client* self(void* context)
{
    return static_cast<test_client*>(context);
}

int64_t counter_now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Turns milliseconds into performance counter ticks. At 10,000,000 ticks a second, 20 ms gives
// 10,000,000 * 20 / 1000 = 200,000.
int64_t counter_ms(int64_t ms)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart * ms / 1000;
}

} // namespace

std::wstring installed_folder()
{
    wchar_t common[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common)))
        throw std::runtime_error("no common program files folder");
    return std::wstring(common) + L"\\Ebrenwold\\Dulmaric\\";
}

engine_library::engine_library(const std::wstring& path)
{
    // With this flag Windows looks for the library's own dependencies in the library's folder
    // rather than in the test program's. It needs a full path, which installed_folder() supplies
    // by default.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) throw std::runtime_error("cannot load the engine library");
    bind(module_, connect, "DULM_connect");
    bind(module_, close, "DULM_close");
    bind(module_, get_engine_state, "DULM_get_engine_state");
    bind(module_, activate_protection, "DULM_activate_protection");
    bind(module_, deactivate_protection, "DULM_deactivate_protection");
    bind(module_, set_engine_settings, "DULM_set_engine_settings");
    bind(module_, set_exclusions, "DULM_set_exclusions");
    bind(module_, set_default_exts, "DULM_set_default_exts");
    bind(module_, get_quarantine_items, "DULM_get_quarantine_items");
    bind(module_, restore_quarantine_items, "DULM_restore_quarantine_items");
    bind(module_, delete_quarantine_items, "DULM_delete_quarantine_items");
    bind(module_, restore_and_exclude_quarantine_items, "DULM_restore_and_exclude_quarantine_items");
    bind(module_, start_scanning, "DULM_start_scanning");
    bind(module_, stop_scanning, "DULM_stop_scanning");
    bind(module_, scan_object, "DULM_scan_object");
    bind(module_, start_updating, "DULM_start_updating");
    bind(module_, cancel_updating, "DULM_cancel_updating");
    bind(module_, set_schedule_settings, "DULM_set_schedule_settings");
    bind(module_, delete_log_file, "DULM_delete_log_file");
    bind(module_, stop_watch_service, "DULM_stop_watch_service");
}

engine_library::~engine_library()
{
    if (module_) FreeLibrary(module_);
}

test_client::test_client(engine_library& library) : library_(library) {}

test_client::~test_client()
{
    // closed_ keeps a client that the test has closed itself from being closed twice, as handle_
    // keeps its old value after close().
    if (handle_ && !closed_) close();
}

DULM_callbacks test_client::table()
{
    // The lambdas capture nothing, so they convert to plain function pointers; the client comes
    // back through the context argument. The slot numbers must agree with the names in
    // slot_names() and with the numbers used in the tests. Slots 5 and 12 have no handler here.
    DULM_callbacks t{};
    t.state_callback = [](void* c, UINT32 state) {
        recorded_event e;
        e.slot = 0;
        e.value = state;
        self(c)->record(std::move(e));
    };
    t.settings_callback = [](void* c, const DULM_engine_settings* s) {
        recorded_event e;
        e.slot = 1;
        e.settings = to_value(s);
        self(c)->record(std::move(e));
    };
    t.exclusions_callback = [](void* c, const DULM_exclusions* x) {
        recorded_event e;
        e.slot = 2;
        e.exclusions = to_value(x);
        self(c)->record(std::move(e));
    };
    t.ap_state_callback = [](void* c, INT32 on) {
        recorded_event e;
        e.slot = 3;
        e.value = static_cast<uint32_t>(on);
        self(c)->record(std::move(e));
    };
    t.scan_callback = [](void* c, const WCHAR* object, INT32 count) {
        recorded_event e;
        e.slot = 4;
        // A null object becomes empty text, since building a wstring from a null pointer is
        // undefined.
        e.text = object ? object : L"";
        e.value = static_cast<uint32_t>(count);
        self(c)->record(std::move(e));
    };
    t.scan_infection_callback = [](void* c, const DULM_infection* i) {
        recorded_event e;
        e.slot = 6;
        e.infection = to_value(i);
        self(c)->record(std::move(e));
    };
    t.running_scan_callback = [](void* c, const DULM_scan_options* o, INT32 elapsed, INT32 objects,
                                 const WCHAR* last) {
        recorded_event e;
        e.slot = 7;
        e.options = to_value(o);
        e.elapsed = elapsed;
        e.value = static_cast<uint32_t>(objects);
        e.text = last ? last : L"";
        self(c)->record(std::move(e));
    };
    t.ap_scan_infection_callback = [](void* c, const DULM_infection* i) {
        recorded_event e;
        e.slot = 8;
        e.infection = to_value(i);
        self(c)->record(std::move(e));
    };
    t.q_callback = [](void* c, UINT32 operation, INT32 count, const DULM_quarantine_item* items) {
        recorded_event e;
        e.slot = 9;
        e.value = operation;
        e.items = to_values(static_cast<UINT32>(count), items);
        self(c)->record(std::move(e));
    };
    t.update_state_callback = [](void* c, UINT32 state) {
        recorded_event e;
        e.slot = 10;
        e.value = state;
        self(c)->record(std::move(e));
    };
    t.update_progress_callback = [](void* c, UINT32 done_low, UINT32 done_high, UINT32 total_low,
                                    UINT32 total_high) {
        recorded_event e;
        e.slot = 11;
        // Widening before the shift keeps the high half. For 6000000000 the halves are 1 and
        // 1705032704, and 1 * 4294967296 + 1705032704 gives the number back.
        e.done = (uint64_t(done_high) << 32) | done_low;
        e.total = (uint64_t(total_high) << 32) | total_low;
        self(c)->record(std::move(e));
    };
    t.schedule_settings_callback = [](void* c, const DULM_schedule* s) {
        recorded_event e;
        e.slot = 13;
        e.schedule = to_value(s);
        self(c)->record(std::move(e));
    };
    t.stop_watch_service_callback = [](void* c) {
        recorded_event e;
        e.slot = 14;
        self(c)->record(std::move(e));
    };
    return t;
}

void test_client::record(recorded_event e)
{
    ++running_;
    // Only a call-back that starts once close() has set closed_ counts as late; one that was
    // already running by then does not.
    if (closed_) ++late_;
    // The stamps are taken before the action and the delay, so they tell when the call-back
    // started although the event is stored later.
    e.thread = GetCurrentThreadId();
    e.counter = counter_now();
    e.tick = GetTickCount64();
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The swap empties action_, so an action runs once. It runs after the lock is released
        // because it may call back into this client, for example through call(), and lock_ cannot
        // be taken twice by one thread.
        if (action_ && action_slot_ == e.slot) action.swap(action_);
    }
    if (action) action();
    if (DWORD delay = callback_delay_ms_) Sleep(delay);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Stored only after the action and the delay, so a waiter that sees the event knows both
        // are done. With overlapping call-backs the list is in order of finishing, not of
        // starting.
        events_.push_back(std::move(e));
        changed_.notify_all();
    }
    // Comes after the event is stored, so callback_running() can still be true for a moment when a
    // waiter already has the event.
    --running_;
}

bool test_client::connect()
{
    DULM_callbacks t = table();
    size_t call = begin_call();
    handle_ = library_.connect(this, &t);
    end_call(call);
    // The library keeps its own copy: this one is gone before any call-back comes.
    SecureZeroMemory(&t, sizeof(t));
    return handle_ != nullptr;
}

INT32 test_client::close()
{
    size_t call = begin_call();
    INT32 result = library_.close(handle_);
    // Set only after the library has returned, so call-backs that start during the close are not
    // counted as late.
    closed_ = true;
    end_call(call);
    return result;
}

size_t test_client::begin_call()
{
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back({GetCurrentThreadId(), counter_now(), 0});
    // An index stays valid when calls_ grows, as it does when an action makes another call before
    // this one has ended; a pointer or reference might not.
    return calls_.size() - 1;
}

void test_client::end_call(size_t call)
{
    // Read before taking the lock, so that waiting for lock_ does not lengthen the noted span.
    int64_t end = counter_now();
    std::lock_guard<std::mutex> lock(lock_);
    calls_[call].end = end;
}

bool test_client::inside_call(const recorded_event& e) const
{
    const int64_t margin = counter_ms(20);
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& c : calls_) {
        if (c.thread == e.thread) continue; // made from inside a call-back
        // An end of 0 means the call is still running, so an event after its begin counts. With a
        // margin of 200,000 ticks and a call from 1,000,000 to 2,000,000, an event at 1,500,000 is
        // inside, but one at 1,900,000 is not, as 2,100,000 lies past the end.
        if (c.begin <= e.counter && (c.end == 0 || e.counter + margin < c.end)) return true;
    }
    return false;
}

void test_client::on_next(uint32_t slot, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(lock_);
    // There is room for one pending action: a second on_next() replaces an action that has not run
    // yet.
    action_slot_ = slot;
    action_ = std::move(action);
}

// Events already stored from index `from` on are checked first, so a match that came before the
// call is found at once. The result is an index into the whole list, not relative to `from`.
// `match` runs with lock_ held and must not call methods of this client that take the lock, such
// as count() or events().
int test_client::wait_for(const std::function<bool(const recorded_event&)>& match, DWORD timeout_ms,
                          size_t from)
{
    std::unique_lock<std::mutex> lock(lock_);
    int found = -1;
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (size_t i = from; i < events_.size(); ++i) {
            if (match(events_[i])) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

int test_client::wait_for_slot(uint32_t slot, DWORD timeout_ms, size_t from)
{
    return wait_for([slot](const recorded_event& e) { return e.slot == slot; }, timeout_ms, from);
}

int test_client::wait_for_state(uint32_t state, DWORD timeout_ms, size_t from)
{
    return wait_for([state](const recorded_event& e) { return e.slot == 0 && e.value == state; }, timeout_ms,
                    from);
}

std::vector<recorded_event> test_client::events(size_t from) const
{
    std::lock_guard<std::mutex> lock(lock_);
    // Without this check a start past the end would form an invalid iterator range.
    if (from >= events_.size()) return {};
    return std::vector<recorded_event>(events_.begin() + from, events_.end());
}

size_t test_client::count(uint32_t slot, size_t from) const
{
    std::lock_guard<std::mutex> lock(lock_);
    size_t n = 0;
    for (size_t i = from; i < events_.size(); ++i) n += events_[i].slot == slot;
    return n;
}

size_t test_client::size() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return events_.size();
}

std::string slot_names(const std::vector<recorded_event>& events)
{
    // Indexed by slot, so the order matters and unused slots keep their place with their number as
    // the name.
    static const char* const names[] = {"state",        "settings",   "exclusions",   "protection",
                                        "scanned",      "5",          "infection",    "running-scan",
                                        "ap-infection", "quarantine", "update-state", "update-progress",
                                        "12",           "schedule",   "watch-stopped"};
    std::string out;
    for (const auto& e : events) {
        if (!out.empty()) out += ",";
        out += e.slot < 15 ? names[e.slot] : "?";
        // The two state slots also show their value: an update state of 2 followed by progress
        // reads update-state(2),update-progress.
        if (e.slot == 0 || e.slot == 10) out += "(" + std::to_string(e.value) + ")";
    }
    return out;
}

} // namespace standins::engine::tests
