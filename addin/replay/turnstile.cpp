/*
 * Mirrors a lock-guarded holder count in events, so that stop_and_wait can sleep on "empty" while
 * the threads inside poll stop_requested and leave.
 */
#include "replay/turnstile.h"

#include "replay/scope.h"

namespace replay {

// All three are manual-reset; "empty" starts set, so a wait before the first lock() succeeds at
// once.
turnstile::turnstile()
    : entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      empty_(CreateEventW(nullptr, TRUE, TRUE, nullptr)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{}

void turnstile::lock()
{
    scope guard(lock_);
    ++holders_;
    set_event_checked(entered_);
    reset_event_checked(empty_);
}

void turnstile::unlock()
{
    scope guard(lock_);
    if (--holders_ != 0) return;
    guard.unlock();
    set_event_checked(empty_);
}

bool turnstile::stop_and_wait(DWORD milliseconds)
{
    {
        scope guard(lock_);
        set_event_checked(stop_);
    }
    return wait_checked(empty_, milliseconds);
}

bool turnstile::stop_requested() const
{
    return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
}

} // namespace replay
