#pragma once
// The host's end of the engine pipe: one instance per client (unlimited instances),
// a new one made as soon as the last was taken.
#include "client_session.h"
#include "engine/common/message_pipe.h"

#include <memory>
#include <string>
#include <vector>

namespace standins::engine::host {

class engine_core;

class pipe_server {
public:
    pipe_server(engine_core& core, std::wstring name);
    ~pipe_server();
    pipe_server(const pipe_server&) = delete;
    pipe_server& operator=(const pipe_server&) = delete;

    // Makes the first instance; false (with *error) when another host serves the name.
    bool listen(unsigned long* error);
    // Accepts clients until the event is set.
    void run(HANDLE stop_event);
    // Ends every session, letting each send what it has queued for up to `flush_ms`.
    void stop_sessions(unsigned flush_ms);

private:
    unique_handle make_instance(bool first, unsigned long* error);
    void reap();

    engine_core& core_;
    const std::wstring name_;
    unique_handle waiting_;
    unique_handle connected_event_;
    std::vector<std::shared_ptr<client_session>> sessions_;
    uint32_t next_id_ = 1;
};

} // namespace standins::engine::host
