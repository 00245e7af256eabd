/*
 * Carries whole messages over a named pipe by starting each read or write as overlapped I/O and
 * then waiting in one shared helper for completion, cancellation or timeout. Client ends come from
 * open, which retries while the pipe is busy and sets message read mode before wrapping the
 * handle. Reads share one buffer and one event without a lock, so they must not overlap; writes
 * take a mutex and use their own event, so a read and a write can run together.
 */
#include "engine/common/message_pipe.h"

#include <stdexcept>

namespace standins::engine {
namespace {

constexpr DWORD chunk = 64 * 1024;

// Waits for an overlapped operation; on cancel the operation is cancelled and drained.
message_pipe::status finish(HANDLE pipe, OVERLAPPED& ov, HANDLE cancel, DWORD timeout_ms, DWORD& transferred,
                            DWORD& error)
{
    // The operation's event comes first because the wait reports the lowest signalled index: an
    // operation that finished just as cancel was set still counts as finished.
    HANDLE waits[2] = {ov.hEvent, cancel};
    DWORD w = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, timeout_ms);
    if (w != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        // Waits until the cancelled operation has really ended, since the system may still write
        // to the caller's OVERLAPPED and buffer, which are reused or gone soon after return.
        GetOverlappedResult(pipe, &ov, &transferred, TRUE);
        return message_pipe::status::cancelled;
    }
    // The ok returned here means only that the operation ended; its own outcome is in error, where
    // ERROR_MORE_DATA tells read to go on.
    error = GetOverlappedResult(pipe, &ov, &transferred, FALSE) ? 0 : GetLastError();
    return message_pipe::status::ok;
}

} // namespace

unique_handle make_event(bool manual_reset, bool signalled)
{
    unique_handle h(CreateEventW(nullptr, manual_reset, signalled, nullptr));
    if (!h.valid()) throw std::runtime_error("CreateEvent failed");
    return h;
}

message_pipe::message_pipe(unique_handle pipe)
    : pipe_(std::move(pipe)), read_event_(make_event(true)), write_event_(make_event(true))
{}

message_pipe::~message_pipe()
{
    if (pipe_.valid()) CancelIoEx(pipe_.get(), nullptr);
}

std::unique_ptr<message_pipe> message_pipe::open(const std::wstring& name, DWORD busy_timeout_ms,
                                                 DWORD* error)
{
    DWORD start = GetTickCount();
    for (;;) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            unique_handle pipe(h);
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (!SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) {
                if (error) *error = GetLastError();
                return nullptr;
            }
            return std::make_unique<message_pipe>(std::move(pipe));
        }
        DWORD e = GetLastError();
        // Each client gets an instance of its own; while the host makes the next one,
        // the others are busy.
        if (e != ERROR_PIPE_BUSY || GetTickCount() - start >= busy_timeout_ms) {
            if (error) *error = e;
            return nullptr;
        }
        // The sleep keeps the loop from spinning when the wait fails at once.
        if (!WaitNamedPipeW(name.c_str(), 100)) Sleep(20);
    }
}

message_pipe::status message_pipe::read(std::vector<uint8_t>& message, HANDLE cancel, DWORD timeout_ms)
{
    message.clear();
    read_buffer_.resize(chunk);
    for (;;) {
        // A message longer than the buffer arrives in pieces: 150000 bytes come as 65536, 65536
        // and 18928, the first two with ERROR_MORE_DATA. The timeout starts anew for each piece.
        OVERLAPPED ov{};
        ov.hEvent = read_event_.get();
        DWORD transferred = 0;
        DWORD error = 0;
        if (!ReadFile(pipe_.get(), read_buffer_.data(), chunk, nullptr, &ov)) {
            error = GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
                message.clear();
                return status::closed;
            }
        }
        if (finish(pipe_.get(), ov, cancel, timeout_ms, transferred, error) == status::cancelled) {
            message.clear();
            return status::cancelled;
        }
        // Exactly the message's bytes: queued messages do not carry the read buffer's size.
        message.insert(message.end(), read_buffer_.begin(), read_buffer_.begin() + transferred);
        if (error == 0) {
            // A zero-length message is skipped, so ok means at least one byte was received.
            if (message.empty()) continue;
            return status::ok;
        }
        if (error != ERROR_MORE_DATA) {
            message.clear();
            return status::closed;
        }
    }
}

message_pipe::status message_pipe::write(const std::vector<uint8_t>& message, HANDLE cancel)
{
    // Held until the write has ended, because all writers share one event.
    std::lock_guard<std::mutex> lock(write_lock_);
    OVERLAPPED ov{};
    ov.hEvent = write_event_.get();
    if (!WriteFile(pipe_.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return status::closed;
    }
    DWORD transferred = 0;
    DWORD error = 0;
    if (finish(pipe_.get(), ov, cancel, INFINITE, transferred, error) == status::cancelled)
        return status::cancelled;
    return error == 0 && transferred == message.size() ? status::ok : status::closed;
}

} // namespace standins::engine
