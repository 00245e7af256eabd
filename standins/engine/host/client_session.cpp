/*
 * Serves one client with two threads: the reader passes calls to the core, and the writer sends
 * what `send` has queued. The queue and `closing_` are shared under `lock_`, and each change to
 * them wakes the writer. Once closing, new messages are dropped but queued ones are still written,
 * unless the write fails or is cancelled.
 */
#include "client_session.h"

#include "engine_core.h"

namespace standins::engine::host {
namespace {

constexpr size_t events_limit = 32 * 1024;

} // namespace

client_session::client_session(engine_core& core, std::unique_ptr<message_pipe> pipe, uint32_t id)
    : core_(core), pipe_(std::move(pipe)), id_(id), read_cancel_(make_event(true)),
      write_cancel_(make_event(true))
{}

client_session::~client_session()
{
    stop(0);
}

void client_session::start()
{
    reader_ = std::thread([this] { read_loop(); });
    writer_ = std::thread([this] { write_loop(); });
}

void client_session::send(wire::bytes message)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (closing_) return;
    queue_.push_back(std::move(message));
    changed_.notify_all();
}

void client_session::stop(unsigned flush_ms)
{
    SetEvent(read_cancel_.get());
    {
        std::lock_guard<std::mutex> lock(lock_);
        closing_ = true;
        changed_.notify_all();
    }
    // Polls in steps of 10 ms, so a `flush_ms` of 25 allows three sleeps. Cancelling the write
    // before this wait could lose queued replies.
    for (unsigned waited = 0; !writer_done_ && waited < flush_ms; waited += 10) Sleep(10);
    SetEvent(write_cancel_.get());
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
}

void client_session::read_loop()
{
    // Keeps the session alive while the loop runs. It needs an owning `shared_ptr`, so `start`
    // cannot be called from the constructor.
    auto self = shared_from_this();
    wire::bytes message;
    while (pipe_->read(message, read_cancel_.get()) == message_pipe::status::ok) {
        // A malformed call costs only that message; reading goes on with the next.
        try {
            wire::reader r(message);
            if (r.u32() != wire::call_message) continue;
            uint32_t sequence = r.u32();
            uint32_t entry = r.u32();
            core_.handle_call(self, sequence, entry, r);
        } catch (const wire::malformed&) {
        }
    }
    core_.remove_client(*this);
    {
        std::lock_guard<std::mutex> lock(lock_);
        closing_ = true;
        changed_.notify_all();
    }
    reader_done_ = true;
}

void client_session::write_loop()
{
    for (;;) {
        wire::bytes message;
        {
            std::unique_lock<std::mutex> lock(lock_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            // An empty queue after the wait means closing.
            if (queue_.empty()) break;
            // Events that stand behind each other leave as one message: under Wine every
            // pipe write and read is a trip to its one server thread, which a long run of
            // threats would otherwise make several times per event and client.
            if (queue_.size() > 1 && wire::is_event(queue_[0]) && wire::is_event(queue_[1])) {
                message = wire::take_events(queue_, events_limit);
            } else {
                message = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (pipe_->write(message, write_cancel_.get()) != message_pipe::status::ok) break;
    }
    writer_done_ = true;
}

} // namespace standins::engine::host
