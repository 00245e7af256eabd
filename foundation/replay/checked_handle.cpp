/*
 * Keeps a kernel handle under single ownership and turns failed event and wait calls into
 * exceptions that carry the last error code.
 */
#include "replay/checked_handle.h"

#include "replay/exception.h"

namespace replay {

checked_handle::checked_handle(HANDLE handle) : handle_(handle)
{
    // Win32 calls report failure as null (CreateEvent) or INVALID_HANDLE_VALUE (CreateFile), so
    // both are refused.
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        handle_ = INVALID_HANDLE_VALUE;
        throw exception_w(L"Invalid handle, #%d", static_cast<int>(GetLastError()));
    }
}

checked_handle& checked_handle::operator=(checked_handle&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is closed before the new one replaces it, otherwise it would
        // leak.
        close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void checked_handle::close()
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

void set_event_checked(HANDLE event)
{
    if (!SetEvent(event)) throw exception("SetEvent returned 0x%08x", static_cast<unsigned>(GetLastError()));
}

void reset_event_checked(HANDLE event)
{
    if (!ResetEvent(event))
        throw exception("ResetEvent returned 0x%08x", static_cast<unsigned>(GetLastError()));
}

// Only WAIT_FAILED throws; a time-out also returns true, which is why wait_checked compares the
// result itself.
bool check_wait_result(DWORD wait_result)
{
    if (wait_result == WAIT_FAILED)
        throw exception("WaitForSingleObject returned 0x%08x", static_cast<unsigned>(GetLastError()));
    return true;
}

bool wait_checked(HANDLE handle, DWORD milliseconds)
{
    DWORD r = WaitForSingleObject(handle, milliseconds);
    check_wait_result(r);
    return r != WAIT_TIMEOUT;
}

} // namespace replay
