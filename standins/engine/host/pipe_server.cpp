#include "pipe_server.h"

namespace standins::engine::host {
namespace {

// Under Wine, a pipe whose buffer holds thousands of small events slows every read and
// write on it: a long burst (a scan's threats) slowed down as it went, 100,000 threats
// taking 2.6 times as long as with this buffer. A larger message still passes; its write
// waits for the client's reads.
constexpr DWORD buffer_size = 64 * 1024;

} // namespace

pipe_server::pipe_server(engine_core& core, std::wstring name)
    : core_(core), name_(std::move(name)), connected_event_(make_event(true))
{}

pipe_server::~pipe_server()
{
    stop_sessions(0);
}

unique_handle pipe_server::make_instance(bool first, unsigned long* error)
{
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    unique_handle pipe(CreateNamedPipeW(name_.c_str(), open_mode,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, buffer_size, buffer_size, 0, nullptr));
    if (!pipe.valid() && error) *error = GetLastError();
    return pipe;
}

bool pipe_server::listen(unsigned long* error)
{
    waiting_ = make_instance(true, error);
    return waiting_.valid();
}

void pipe_server::run(HANDLE stop_event)
{
    while (waiting_.valid()) {
        OVERLAPPED ov{};
        ov.hEvent = connected_event_.get();
        bool connected = ConnectNamedPipe(waiting_.get(), &ov) != 0;
        DWORD error = connected ? 0 : GetLastError();
        if (!connected && error == ERROR_IO_PENDING) {
            HANDLE waits[2] = {connected_event_.get(), stop_event};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(waiting_.get(), &ov);
                DWORD ignored = 0;
                GetOverlappedResult(waiting_.get(), &ov, &ignored, TRUE);
                return;
            }
            DWORD ignored = 0;
            connected = GetOverlappedResult(waiting_.get(), &ov, &ignored, FALSE) != 0;
        } else if (!connected && error == ERROR_PIPE_CONNECTED) {
            connected = true;
        }
        if (connected) {
            auto session = std::make_shared<client_session>(
                core_, std::make_unique<message_pipe>(std::move(waiting_)), next_id_++);
            session->start();
            sessions_.push_back(session);
        }
        reap();
        waiting_ = make_instance(false, nullptr);
        if (!waiting_.valid()) {
            // Out of instances or handles for a moment: try again shortly.
            if (WaitForSingleObject(stop_event, 200) == WAIT_OBJECT_0) return;
            waiting_ = make_instance(false, nullptr);
        }
    }
}

void pipe_server::reap()
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if ((*it)->finished()) {
            (*it)->stop(0);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void pipe_server::stop_sessions(unsigned flush_ms)
{
    for (auto& s : sessions_) s->stop(flush_ms);
    sessions_.clear();
    waiting_.reset();
}

} // namespace standins::engine::host
