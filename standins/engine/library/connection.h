#pragma once
// One DULM_connect: a pipe instance of its own to the engine host, an I/O thread that
// reads the pipe (replies go to the waiting caller, events to a queue) and a delivery
// thread that calls the product's call-backs. A call-back never starts while an entry
// point of this connection is running on another thread, and none starts once close()
// has begun; close() waits for the one that runs.
#include "Dulmaric/dulmaric_api.h"
#include "engine/common/message_pipe.h"
#include "engine/common/wire.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace standins::engine::library {

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(void* context, const DULM_callbacks& callbacks);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Reaches the host when it runs (otherwise reports the state "not ready" and keeps
    // trying) and starts the threads. false when the host refuses the connection.
    bool start();
    // Lets call-backs flow once DULM_connect is about to return.
    void end_connect_call();

    // One entry-point call; DULM_RESULT_NOT_RUNNING while no host is connected.
    uint32_t call(uint32_t entry, const wire::bytes& arguments, wire::bytes* payload = nullptr);
    uint32_t get_engine_state(UINT32* state);
    uint32_t close();

private:
    struct pending_call {
        bool done = false;
        uint32_t result = DULM_RESULT_NOT_RUNNING;
        wire::bytes payload;
    };

    static DWORD WINAPI io_main(void* parameter);
    static DWORD WINAPI delivery_main(void* parameter);
    unique_handle start_thread(LPTHREAD_START_ROUTINE body, DWORD* id);
    void io_loop();
    void delivery_loop();
    std::shared_ptr<message_pipe> open_and_greet(DWORD busy_timeout_ms, uint32_t* result);
    void lose_pipe(bool report);
    void deliver(const wire::bytes& message);

    void* const context_;
    const DULM_callbacks callbacks_;
    const std::wstring pipe_name_;
    unique_handle stop_event_;
    unique_handle io_thread_;
    unique_handle delivery_thread_;
    DWORD delivery_thread_id_ = 0;

    std::mutex lock_; // guards everything below
    std::condition_variable changed_;
    std::shared_ptr<message_pipe> pipe_;
    uint32_t next_sequence_ = 2;
    std::map<uint32_t, pending_call*> pending_;
    std::deque<wire::bytes> events_;
    int calls_in_progress_ = 1; // DULM_connect itself until it returns
    bool stopping_ = false;
    bool closed_ = false;
};

} // namespace standins::engine::library
