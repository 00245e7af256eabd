/*
 * Links an application to the engine host over one pipe and turns the host's messages into replies
 * and call-backs. The io thread reads the pipe, hands each reply to the caller waiting for its
 * sequence number and queues events; the delivery thread takes events from the queue and runs the
 * call-backs. A caller writes its request on its own thread and sleeps until the reply is in.
 * Pipe, queue, waiting calls and stop flag are shared under lock_, and changed_ announces each
 * change. start must come before other calls, and close ends both threads.
 */
#include "connection.h"

#include "engine/common/environment.h"
#include "engine/common/record_holders.h"

#include <chrono>

namespace standins::engine::library {
namespace {

constexpr uint32_t hello_sequence = 1;
constexpr DWORD reconnect_interval_ms = 250;
constexpr auto reply_timeout = std::chrono::seconds(120);

// What a new thread takes over: a reference that keeps the connection alive while its loop runs,
// and one that keeps the library loaded.
struct thread_start {
    std::shared_ptr<connection> self;
    HMODULE module;
};

// Each thread keeps the library loaded until its very last instruction, so that a
// FreeLibrary right after DULM_close cannot pull the code from under it.
HMODULE add_module_reference()
{
    HMODULE module = nullptr;
    // Without the flag that leaves the count unchanged, this adds a reference to the module.
    // FreeLibraryAndExitThread gives it back.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&add_module_reference), &module);
    return module;
}

// Built in the form of a host event, so a state found out locally goes through the same queue and
// the same deliver.
wire::bytes state_event(uint32_t state)
{
    return wire::event(wire::state_slot).u32(state).take();
}

} // namespace

// The threads are not started here: start_thread uses shared_from_this, which works only once a
// shared_ptr owns the object.
connection::connection(void* context, const DULM_callbacks& callbacks)
    : context_(context), callbacks_(callbacks), pipe_name_(environment::pipe_name()),
      stop_event_(make_event(true))
{}

connection::~connection() = default;

unique_handle connection::start_thread(LPTHREAD_START_ROUTINE body, DWORD* id)
{
    auto start = std::make_unique<thread_start>(thread_start{shared_from_this(), add_module_reference()});
    // Created suspended, so that start can store both handles and the delivery thread's id before
    // either loop runs. From here to the release below, `start` still belongs to this function;
    // afterwards the thread frees it.
    unique_handle thread(CreateThread(nullptr, 0, body, start.get(), CREATE_SUSPENDED, id));
    if (!thread.valid()) {
        if (start->module) FreeLibrary(start->module);
        throw std::runtime_error("CreateThread failed");
    }
    start.release();
    return thread;
}

bool connection::start()
{
    uint32_t result = DULM_RESULT_SUCCESS;
    auto pipe = open_and_greet(5000, &result);
    // A host that answers with an error makes the start fail. A host that cannot be reached does
    // not: the application is told "not ready" and io_loop keeps trying to connect.
    if (pipe && result != DULM_RESULT_SUCCESS) return false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        pipe_ = pipe;
        if (!pipe) events_.push_back(state_event(DULM_STATE_NOT_READY));
    }
    DWORD io_id = 0;
    io_thread_ = start_thread(io_main, &io_id);
    delivery_thread_ = start_thread(delivery_main, &delivery_thread_id_);
    ResumeThread(io_thread_.get());
    ResumeThread(delivery_thread_.get());
    return true;
}

void connection::end_connect_call()
{
    std::lock_guard<std::mutex> lock(lock_);
    // Takes one off the count that delivery_loop waits on; queued events begin to flow when it
    // reaches 0.
    --calls_in_progress_;
    changed_.notify_all();
}

// Returns a pipe only after the greeting was answered, and sets *result only then. It may read the
// reply itself because nobody else reads this pipe yet: io_loop has either not been started or is
// the caller.
std::shared_ptr<message_pipe> connection::open_and_greet(DWORD busy_timeout_ms, uint32_t* result)
{
    DWORD error = 0;
    std::shared_ptr<message_pipe> pipe = message_pipe::open(pipe_name_, busy_timeout_ms, &error);
    if (!pipe) return nullptr;
    wire::writer hello;
    hello.u32(GetCurrentProcessId());
    if (pipe->write(wire::call(hello_sequence, wire::DULM_connect, hello.data()), stop_event_.get()) !=
        message_pipe::status::ok)
        return nullptr;
    // The host answers the greeting before it sends any event.
    wire::bytes message;
    if (pipe->read(message, stop_event_.get(), 30000) != message_pipe::status::ok) return nullptr;
    try {
        wire::reader r(message);
        if (r.u32() != wire::reply_message || r.u32() != hello_sequence) return nullptr;
        *result = r.u32();
    } catch (const wire::malformed&) {
        return nullptr;
    }
    return pipe;
}

DWORD WINAPI connection::io_main(void* parameter)
{
    HMODULE module;
    {
        // The inner block destroys `start`, and with it this thread's hold on the connection,
        // before the exit call below. That call does not return, so destructors left for the end
        // of the function would not run.
        std::unique_ptr<thread_start> start(static_cast<thread_start*>(parameter));
        module = start->module;
        start->self->io_loop();
    }
    FreeLibraryAndExitThread(module, 0);
}

DWORD WINAPI connection::delivery_main(void* parameter)
{
    HMODULE module;
    {
        std::unique_ptr<thread_start> start(static_cast<thread_start*>(parameter));
        module = start->module;
        start->self->delivery_loop();
    }
    FreeLibraryAndExitThread(module, 0);
}

void connection::io_loop()
{
    wire::bytes message;
    for (;;) {
        std::shared_ptr<message_pipe> pipe;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_) break;
            pipe = pipe_;
        }
        if (!pipe) {
            // The pause between attempts waits on the stop event, so close does not have to sit it
            // out.
            if (WaitForSingleObject(stop_event_.get(), reconnect_interval_ms) == WAIT_OBJECT_0) break;
            uint32_t ignored = 0;
            pipe = open_and_greet(1000, &ignored);
            if (pipe) {
                std::lock_guard<std::mutex> lock(lock_);
                if (stopping_) break;
                pipe_ = pipe;
            }
            continue;
        }
        auto status = pipe->read(message, stop_event_.get());
        if (status == message_pipe::status::cancelled) break;
        if (status == message_pipe::status::closed) {
            lose_pipe(true);
            continue;
        }
        // A malformed message is dropped and the loop goes on with the next one; the pipe stays
        // open.
        try {
            wire::reader r(message);
            uint32_t kind = r.u32();
            if (kind == wire::reply_message) {
                uint32_t sequence = r.u32();
                uint32_t result = r.u32();
                std::lock_guard<std::mutex> lock(lock_);
                // The slot lies on the stack of the waiting caller. It is touched only under the
                // lock and only while it is listed, so a reply that comes after the caller gave up
                // finds no entry and is ignored.
                auto it = pending_.find(sequence);
                if (it != pending_.end()) {
                    it->second->result = result;
                    // The payload follows three 4-byte numbers: kind, sequence and result, 12
                    // bytes in all.
                    it->second->payload.assign(message.begin() + 12, message.end());
                    it->second->done = true;
                    changed_.notify_all();
                }
            } else if (kind == wire::event_message) {
                std::lock_guard<std::mutex> lock(lock_);
                events_.push_back(std::move(message));
                message = wire::bytes();
                changed_.notify_all();
            } else if (kind == wire::events_message) {
                const uint32_t count = r.u32();
                // Bounds the count before memory is allocated for it: a message of 100 bytes may
                // announce 25 events at most.
                if (count > message.size() / 4) throw wire::malformed("too many events");
                std::vector<wire::bytes> events(count);
                for (auto& event : events) {
                    event = r.blob();
                    if (!wire::is_event(event)) throw wire::malformed("not an event");
                }
                // Taken after the whole batch was checked, so a batch with one bad event adds none
                // of its events.
                std::lock_guard<std::mutex> lock(lock_);
                for (auto& event : events) events_.push_back(std::move(event));
                changed_.notify_all();
            }
        } catch (const wire::malformed&) {
        }
    }
    lose_pipe(false);
}

void connection::lose_pipe(bool report)
{
    std::lock_guard<std::mutex> lock(lock_);
    pipe_.reset();
    // Wakes the callers still waiting, who would otherwise sleep until the timeout. The entries
    // stay in the map, because each call erases its own.
    for (auto& p : pending_) {
        p.second->result = DULM_RESULT_NOT_RUNNING;
        p.second->done = true;
    }
    if (report && !stopping_) events_.push_back(state_event(DULM_STATE_NOT_READY));
    changed_.notify_all();
}

void connection::delivery_loop()
{
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        // Events are held back while a counted call is in progress, so a call-back does not start
        // before that call has its result. On a stop the events still queued are not delivered.
        changed_.wait(lock, [this] { return stopping_ || (!events_.empty() && calls_in_progress_ == 0); });
        if (stopping_) break;
        wire::bytes message = std::move(events_.front());
        events_.pop_front();
        // Call-backs run without the lock, so they may call back into this connection.
        lock.unlock();
        try {
            deliver(message);
        } catch (...) {
            // A damaged event or a call-back that threw: nothing may reach the host's pipe.
        }
        lock.lock();
    }
}

void connection::deliver(const wire::bytes& message)
{
    // The first number is the message kind, which io_loop has already checked; the second selects
    // the call-back. A call-back that was not supplied is passed over. The records and strings
    // handed out live only until the call-back returns.
    wire::reader r(message);
    r.u32();
    const DULM_callbacks& cb = callbacks_;
    switch (r.u32()) {
    case wire::state_slot:
        if (cb.state_callback) cb.state_callback(context_, r.u32());
        break;
    case wire::settings_slot:
        if (cb.settings_callback) {
            settings_holder record(r.settings());
            cb.settings_callback(context_, record.get());
        }
        break;
    case wire::exclusions_slot:
        if (cb.exclusions_callback) {
            exclusions_holder record(r.exclusions());
            cb.exclusions_callback(context_, record.get());
        }
        break;
    case wire::ap_state_slot:
        if (cb.ap_state_callback) cb.ap_state_callback(context_, r.i32());
        break;
    case wire::scan_slot:
        if (cb.scan_callback) {
            // Read into variables first: the order in which call arguments are evaluated is not
            // fixed, but the reader must go through the fields in the order they were written.
            std::wstring object = r.text();
            int32_t count = r.i32();
            cb.scan_callback(context_, object.c_str(), count);
        }
        break;
    case wire::scan_infection_slot:
        if (cb.scan_infection_callback) {
            infection_holder record(r.infection());
            cb.scan_infection_callback(context_, record.get());
        }
        break;
    case wire::running_scan_slot:
        if (cb.running_scan_callback) {
            scan_options_holder options(r.scan_options());
            int32_t elapsed = r.i32();
            int32_t objects = r.i32();
            std::wstring last = r.text();
            cb.running_scan_callback(context_, options.get(), elapsed, objects, last.c_str());
        }
        break;
    case wire::ap_scan_infection_slot:
        if (cb.ap_scan_infection_callback) {
            infection_holder record(r.infection());
            cb.ap_scan_infection_callback(context_, record.get());
        }
        break;
    case wire::quarantine_slot:
        if (cb.q_callback) {
            uint32_t operation = r.u32();
            quarantine_items_holder items(r.quarantine_items());
            cb.q_callback(context_, operation, static_cast<INT32>(items.count()), items.data());
        }
        break;
    case wire::update_state_slot:
        if (cb.update_state_callback) cb.update_state_callback(context_, r.u32());
        break;
    case wire::update_progress_slot:
        if (cb.update_progress_callback) {
            uint64_t done = r.u64();
            uint64_t total = r.u64();
            // Each 64-bit number goes out as its low half, then its high half: 4294967301 becomes
            // 5 and 1.
            cb.update_progress_callback(context_, static_cast<UINT32>(done), static_cast<UINT32>(done >> 32),
                                        static_cast<UINT32>(total), static_cast<UINT32>(total >> 32));
        }
        break;
    case wire::schedule_slot:
        if (cb.schedule_settings_callback) {
            schedule_holder record(r.schedule());
            cb.schedule_settings_callback(context_, record.get());
        }
        break;
    case wire::stop_watch_service_slot:
        if (cb.stop_watch_service_callback) cb.stop_watch_service_callback(context_);
        break;
    default:
        break;
    }
}

// Sends one request and waits for its reply. Without a pipe, after a failed write, on a lost pipe
// or after 120 seconds without an answer the result is DULM_RESULT_NOT_RUNNING.
uint32_t connection::call(uint32_t entry, const wire::bytes& arguments, wire::bytes* payload)
{
    // Calls made from inside a call-back do not hold the delivery back: it is busy anyway.
    const bool counted = GetCurrentThreadId() != delivery_thread_id_;
    pending_call slot;
    std::shared_ptr<message_pipe> pipe;
    uint32_t sequence;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (stopping_ || !pipe_) return DULM_RESULT_NOT_RUNNING;
        pipe = pipe_;
        sequence = next_sequence_++;
        // When the counter wraps to 0 it goes on at 2, which keeps 1 for the greeting.
        if (next_sequence_ < 2) next_sequence_ = 2;
        // Listed before the request is written, because the reply can arrive before write returns.
        pending_[sequence] = &slot;
        if (counted) ++calls_in_progress_;
    }
    bool written =
        pipe->write(wire::call(sequence, entry, arguments), stop_event_.get()) == message_pipe::status::ok;
    std::unique_lock<std::mutex> lock(lock_);
    if (written) changed_.wait_for(lock, reply_timeout, [&] { return slot.done; });
    // Must happen on each path once the slot is listed, as the map would otherwise point to a dead
    // stack variable.
    pending_.erase(sequence);
    if (counted) {
        // Lets delivery_loop look at its queue again; with the count at 0 the events that came in
        // meanwhile are delivered.
        --calls_in_progress_;
        changed_.notify_all();
    }
    if (!written || !slot.done) return DULM_RESULT_NOT_RUNNING;
    if (payload) *payload = std::move(slot.payload);
    return slot.result;
}

uint32_t connection::get_engine_state(UINT32* state)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A missing host is an answer here and not an error: the state is "not ready" and the call
        // succeeds.
        if (!pipe_ && !stopping_) {
            *state = DULM_STATE_NOT_READY;
            return DULM_RESULT_SUCCESS;
        }
    }
    wire::bytes payload;
    uint32_t result = call(wire::DULM_get_engine_state, {}, &payload);
    // The pipe was lost during the call, or the connection is stopping. An empty payload tells
    // this from a reply in which the host itself sent that result along with data.
    if (result == DULM_RESULT_NOT_RUNNING && payload.empty()) {
        *state = DULM_STATE_NOT_READY;
        return DULM_RESULT_SUCCESS;
    }
    if (payload.size() >= 4) *state = wire::reader(payload).u32();
    return result;
}

uint32_t connection::close()
{
    // The host is told first, while the io thread still runs to receive the reply. If it is not
    // running there is nothing left to close there, which counts as success.
    uint32_t result = call(wire::DULM_close, {});
    if (result == DULM_RESULT_NOT_RUNNING) result = DULM_RESULT_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A second close stops here and does not wait for the threads.
        if (closed_) return result;
        closed_ = true;
        // Set under the lock together with emptying the queue, so the delivery thread cannot pick
        // up another event afterwards.
        stopping_ = true;
        events_.clear();
        changed_.notify_all();
    }
    SetEvent(stop_event_.get());
    // Can be waited for even from inside a call-back, because the io thread runs none and only
    // queues events.
    WaitForSingleObject(io_thread_.get(), INFINITE);
    // Closed from inside a call-back: that call-back is the running one; the thread ends
    // when it returns and starts no other.
    if (GetCurrentThreadId() != delivery_thread_id_) WaitForSingleObject(delivery_thread_.get(), INFINITE);
    return result;
}

} // namespace standins::engine::library
