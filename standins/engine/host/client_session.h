#pragma once
// One connected pipe instance: a library connection or a control-program request.
// The reader thread hands every call to the engine core in arrival order; everything
// sent to the client (replies and events alike) leaves through one queue and a writer
// thread, so a slow client never holds up the engine.
#include "engine/common/message_pipe.h"
#include "engine/common/wire.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace standins::engine::host {

class engine_core;

class client_session : public std::enable_shared_from_this<client_session> {
public:
    client_session(engine_core& core, std::unique_ptr<message_pipe> pipe, uint32_t id);
    ~client_session();
    client_session(const client_session&) = delete;
    client_session& operator=(const client_session&) = delete;

    void start();
    void send(wire::bytes message);
    // Stops reading at once; lets the writer empty the queue for up to `flush_ms`.
    void stop(unsigned flush_ms);
    bool finished() const { return reader_done_ && writer_done_; }

    uint32_t id() const { return id_; }
    uint32_t process_id() const { return process_id_; }
    void set_process_id(uint32_t pid) { process_id_ = pid; }

private:
    void read_loop();
    void write_loop();

    engine_core& core_;
    std::unique_ptr<message_pipe> pipe_;
    const uint32_t id_;
    std::atomic<uint32_t> process_id_{0};
    unique_handle read_cancel_;
    unique_handle write_cancel_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<wire::bytes> queue_;
    bool closing_ = false;
    std::atomic<bool> reader_done_{false};
    std::atomic<bool> writer_done_{false};
    std::thread reader_;
    std::thread writer_;
};

} // namespace standins::engine::host
