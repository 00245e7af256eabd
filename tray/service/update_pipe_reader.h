#pragma once
// The tray's end of the update service's notice pipe: a client end in message read mode
// opened for overlapped I/O, the product id as first message, then one notice per message.
// A cancel event, set from any thread, ends a pending read or wait; the pending operation
// is withdrawn before its buffer goes.
#include <windows.h>

#include <string>

#include "CommonUpdate/Notice.h"
#include "CommonUpdate/notice_parser.h"
#include "Toolkit/noncopyable.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"

namespace service {

class update_pipe_reader : public Toolkit::noncopyable {
public:
    class canceled : public replay::exception_w {
    public:
        canceled() : replay::exception_w(L"operation canceled") {}
    };
    // The pipe could not be opened, or an operation on it failed: the connection is gone.
    class pipe_error : public replay::exception_w {
    public:
        using replay::exception_w::exception_w;
    };

    // Makes the events; connect() opens the pipe.
    update_pipe_reader(const std::wstring& pipe_name, const std::wstring& first_message);

    // Opens the pipe (no waiting for a busy one), sets message read mode and writes the
    // first message in UTF-8. Failures throw pipe_error and leave it closed.
    void connect();
    bool connected() const { return pipe_.valid(); }

    // One message as a notice. A closed or failing pipe throws pipe_error and leaves it
    // closed; a message over 5120 bytes is read to its end and refused (exception_w), as is
    // a notice the parser does not know.
    CommonUpdate::notice_ptr read_update_notice();

    // Waits that long unless the cancel event comes first (canceled).
    void pause(DWORD milliseconds);
    // Any thread: sets the cancel event; every later wait throws canceled.
    void cancel();

private:
    std::string read_message();
    // One overlapped read or write; *more_data tells a read that the message goes on.
    DWORD transfer(bool reading, void* buffer, DWORD size, bool* more_data);

    const std::wstring pipe_name_;
    const std::wstring first_message_;
    CommonUpdate::notice_parser parser_;
    replay::checked_handle cancel_event_;
    replay::checked_handle io_event_;
    replay::checked_handle pipe_;
};

} // namespace service
