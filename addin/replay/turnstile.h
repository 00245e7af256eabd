#pragma once
// Counts the threads inside a region (a replay::scope over the turnstile enters and
// leaves it) and lets an owner ask them to stop and wait until the last one has left.
#include <windows.h>

#include <cstdint>

#include "replay/checked_handle.h"
#include "replay/mutex.h"
#include "replay/scope_semantics.h"

namespace replay {

class turnstile : public scope_semantics {
public:
    turnstile();
    turnstile(const turnstile&) = delete;
    turnstile& operator=(const turnstile&) = delete;

    // Entering: the count goes up, "entered" is set and "empty" reset.
    void lock() override;
    // Leaving: the count goes down; the last one out sets "empty" after leaving the lock.
    void unlock() override;

    // Sets "stop", then waits up to `milliseconds` for "empty"; true when nobody is inside.
    bool stop_and_wait(DWORD milliseconds);
    // Tested without waiting.
    bool stop_requested() const;

    HANDLE entered_event() const { return entered_; }

private:
    mutex lock_;
    checked_handle entered_;
    checked_handle empty_;
    checked_handle stop_;
    int64_t holders_ = 0;
};

} // namespace replay
