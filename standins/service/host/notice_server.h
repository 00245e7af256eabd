#pragma once
// The update-notice pipe: message mode, one UTF-8 notice per message. Always keeps one
// free instance listening, so every tray (both editions) connects at once. Each client
// first sends its product id; notices go to the clients of one product.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/message_pipe.h"
#include "trace.h"

namespace standins::service::host {

// One connected client: a reader thread takes its first message (the product id), then
// reads on until the client goes, so a closed client is noticed.
class notice_client {
public:
    notice_client(std::unique_ptr<engine::message_pipe> pipe, unsigned id, trace& log);
    ~notice_client(); // closes the pipe end: the client's read fails
    notice_client(const notice_client&) = delete;
    notice_client& operator=(const notice_client&) = delete;

    bool is_of(const std::wstring& product) const;
    bool closed() const { return closed_; }
    bool send(const std::vector<uint8_t>& message);
    unsigned id() const { return id_; }

private:
    void read_messages();

    std::unique_ptr<engine::message_pipe> pipe_;
    const unsigned id_;
    trace& trace_;
    engine::unique_handle cancel_;
    mutable std::mutex lock_;
    bool identified_ = false;
    std::wstring product_;
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

class notice_server {
public:
    notice_server(std::wstring name, trace& log);
    ~notice_server();
    notice_server(const notice_server&) = delete;
    notice_server& operator=(const notice_server&) = delete;

    // Makes the first instance and starts accepting; false (with *error) when the name
    // cannot be served.
    bool start(unsigned long* error);
    // Closes every instance, the listening one too.
    void stop();

    // Sends one message to every client of the product ("*": every client); the number reached.
    unsigned send(const std::wstring& product, const std::vector<uint8_t>& message);
    // The number of open clients of the product ("*": all).
    unsigned count(const std::wstring& product);

private:
    engine::unique_handle make_instance(unsigned long* error) const;
    void accept(engine::unique_handle first);
    void reap();

    const std::wstring name_;
    trace& trace_;
    std::mutex lock_; // the client list
    std::vector<std::unique_ptr<notice_client>> clients_;
    engine::unique_handle stop_;
    std::thread acceptor_;
    unsigned next_id_ = 1;
};

} // namespace standins::service::host
