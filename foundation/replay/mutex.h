#pragma once
#include <windows.h>

#include "replay/scope_semantics.h"

namespace replay {

// In-process lock over a critical section; re-entrant for the owning thread.
class mutex : public scope_semantics {
public:
    mutex() { InitializeCriticalSection(&section_); }
    virtual ~mutex() { DeleteCriticalSection(&section_); }
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock() override { EnterCriticalSection(&section_); }
    void unlock() override { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

} // namespace replay
