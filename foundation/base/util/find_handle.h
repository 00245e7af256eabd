#pragma once
// Holder of a FindFirstFile search handle: closed with FindClose when it goes.
#include <windows.h>

namespace util {

class find_handle {
public:
    explicit find_handle(HANDLE handle) : handle_(handle) {}
    ~find_handle()
    {
        if (valid()) FindClose(handle_);
    }
    find_handle(const find_handle&) = delete;
    find_handle& operator=(const find_handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace util
