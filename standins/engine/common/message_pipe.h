#pragma once
// One end of a message-mode named pipe opened for overlapped I/O: whole messages in and
// out, reads and writes that a cancel event can abort. One reader at a time; writes are
// serialised inside.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standins::engine {

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(HANDLE h) : handle_(h) {}
    ~unique_handle() { reset(); }
    unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr)
    {
        if (valid()) CloseHandle(handle_);
        handle_ = h;
    }

private:
    HANDLE handle_ = nullptr;
};

// A manual-reset or auto-reset unnamed event; throws std::runtime_error when it cannot be made.
unique_handle make_event(bool manual_reset, bool signalled = false);

class message_pipe {
public:
    enum class status { ok, closed, cancelled };

    // Takes an overlapped pipe handle in message read mode.
    explicit message_pipe(unique_handle pipe);
    ~message_pipe();
    message_pipe(const message_pipe&) = delete;
    message_pipe& operator=(const message_pipe&) = delete;

    // Client side: opens the pipe, waiting up to `busy_timeout_ms` while every instance is
    // busy. Null with *error set when there is no such pipe or it stays busy.
    static std::unique_ptr<message_pipe> open(const std::wstring& name, DWORD busy_timeout_ms, DWORD* error);

    // A read that outlasts `timeout_ms` counts as cancelled.
    status read(std::vector<uint8_t>& message, HANDLE cancel = nullptr, DWORD timeout_ms = INFINITE);
    status write(const std::vector<uint8_t>& message, HANDLE cancel = nullptr);
    HANDLE handle() const { return pipe_.get(); }

private:
    unique_handle pipe_;
    unique_handle read_event_;
    unique_handle write_event_;
    std::vector<uint8_t> read_buffer_;
    std::mutex write_lock_;
};

} // namespace standins::engine
