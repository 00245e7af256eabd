#pragma once
#include <windows.h>

namespace replay {

// Owns one kernel handle; construction from a failed call's result throws.
class checked_handle {
public:
    checked_handle() = default;
    explicit checked_handle(HANDLE handle);
    ~checked_handle() { close(); }
    checked_handle(const checked_handle&) = delete;
    checked_handle& operator=(const checked_handle&) = delete;
    checked_handle(checked_handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    checked_handle& operator=(checked_handle&& other) noexcept;

    HANDLE get() const { return handle_; }
    operator HANDLE() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Event and wait helpers that throw "<call> returned 0x%08x" on failure.
void set_event_checked(HANDLE event);
void reset_event_checked(HANDLE event);
bool check_wait_result(DWORD wait_result);
// True when signalled (or abandoned), false on time-out.
bool wait_checked(HANDLE handle, DWORD milliseconds);

} // namespace replay
