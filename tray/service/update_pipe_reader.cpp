/*
 * Sends every read and write through transfer(), which turns an overlapped operation into a
 * blocking call that the cancel event can interrupt. connect() uses it for the first message and
 * read_message() to fetch one whole message, which read_update_notice() converts from UTF-8 and
 * parses. The kind of exception steers the caller: after pipe_error the pipe is closed and needs
 * connect() again, while a refused message leaves it open for the next one. All operations share
 * io_event_, so only one may run at a time.
 */
#include "service/update_pipe_reader.h"

#include "replay/unicode.h"
#include "util/system_error.h"

namespace service {
namespace {

constexpr DWORD read_buffer_size = 5120;

} // namespace

// Both events are manual-reset and start unset. A cancel therefore stays set for later waits,
// while ReadFile and WriteFile reset io_event_ themselves when an operation starts.
update_pipe_reader::update_pipe_reader(const std::wstring& pipe_name, const std::wstring& first_message)
    : pipe_name_(pipe_name), first_message_(first_message),
      cancel_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      io_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{}

void update_pipe_reader::connect()
{
    pipe_.close();
    // Identification only: whoever serves the pipe cannot act as this user.
    HANDLE pipe =
        CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) throw pipe_error(L"Failed to connect to update notification service");
    pipe_ = replay::checked_handle(pipe);
    // A client end opens in byte mode, in which a read would not report ERROR_MORE_DATA and the
    // border between two notices would be lost.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr)) {
        pipe_.close();
        throw pipe_error(L"Failed to set pipe to message read mode");
    }
    std::string message = replay::unicode::to_multibyte(first_message_, CP_UTF8, false);
    try {
        transfer(false, &message[0], static_cast<DWORD>(message.size()), nullptr);
    } catch (const pipe_error&) {
        pipe_.close();
        throw;
    }
}

CommonUpdate::notice_ptr update_pipe_reader::read_update_notice()
{
    const std::string message = read_message();
    return parser_.parse(replay::unicode::to_wide(message, CP_UTF8));
}

std::string update_pipe_reader::read_message()
{
    char buffer[read_buffer_size];
    bool more_data = false;
    try {
        DWORD size = transfer(true, buffer, sizeof(buffer), &more_data);
        if (!more_data) return std::string(buffer, size);
        // Too long for a notice: read to its end, so the next message starts clean.
        unsigned long long total = size;
        while (more_data) total += transfer(true, buffer, sizeof(buffer), &more_data);
        // For 12000 bytes the reads give 5120, 5120 and 1760, and the last one clears more_data.
        // The exception is not a pipe_error, so the handler below does not close the pipe.
        throw replay::exception_w(L"message of %I64u bytes is longer than %u bytes, skipped", total,
                                  static_cast<unsigned>(read_buffer_size));
    } catch (const pipe_error&) {
        pipe_.close();
        throw;
    }
}

void update_pipe_reader::pause(DWORD milliseconds)
{
    if (WaitForSingleObject(cancel_event_, milliseconds) == WAIT_OBJECT_0) throw canceled();
}

void update_pipe_reader::cancel()
{
    replay::set_event_checked(cancel_event_);
}

DWORD update_pipe_reader::transfer(bool reading, void* buffer, DWORD size, bool* more_data)
{
    if (more_data) *more_data = false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_event_;
    const BOOL done = reading ? ReadFile(pipe_, buffer, size, nullptr, &overlapped)
                              : WriteFile(pipe_, buffer, size, nullptr, &overlapped);
    DWORD transferred = 0;
    if (done) {
        // The calls above got no count pointer, so the count comes from the record even when the
        // operation ended at once.
        GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE);
        return transferred;
    }
    const DWORD error = GetLastError();
    if (reading && error == ERROR_MORE_DATA) {
        // Already queued and larger than the buffer: the buffer is filled, the rest waits.
        GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE);
        *more_data = true;
        return transferred;
    }
    if (error != ERROR_IO_PENDING)
        throw pipe_error(reading ? L"failed to read from pipe: 0x%08x %s"
                                 : L"failed to write to pipe: 0x%08x %s",
                         static_cast<unsigned>(error), util::system_error_text_w(error).c_str());

    HANDLE waits[2] = {io_event_, cancel_event_};
    // An operation that has already ended is taken even if cancel is set. After a wait, cancel is
    // checked first and wins over an operation that ended meanwhile.
    while (WaitForSingleObject(io_event_, 0) != WAIT_OBJECT_0) {
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken == WAIT_FAILED || WaitForSingleObject(cancel_event_, 0) == WAIT_OBJECT_0) {
            // The operation must be over before its buffer and record go.
            CancelIoEx(pipe_, &overlapped);
            // CancelIoEx only asks for the end; TRUE waits until the system has finished with
            // overlapped and the buffer.
            GetOverlappedResult(pipe_, &overlapped, &transferred, TRUE);
            if (woken == WAIT_FAILED)
                throw replay::exception_w(L"Wait failed, #%d", static_cast<int>(GetLastError()));
            throw canceled();
        }
    }
    if (GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE)) return transferred;
    // A read that had to wait can also meet a message larger than the buffer; the part that fits
    // is returned as a success.
    if (reading && GetLastError() == ERROR_MORE_DATA) {
        *more_data = true;
        return transferred;
    }
    // The record holds the system's status; the text is that of its Win32 error.
    const DWORD failure = GetLastError();
    throw pipe_error(reading ? L"failed to complete pipe read: 0x%08x %s"
                             : L"failed to complete pipe write: 0x%08x %s",
                     static_cast<unsigned>(overlapped.Internal), util::system_error_text_w(failure).c_str());
}

} // namespace service
