#pragma once
// Work handed to the main view's GUI thread: a locked queue and at most one pending
// wake-up message. The message carries nothing, so a message posted by anyone else only
// makes the view take what this process queued.
#include <windows.h>

#include <deque>
#include <utility>

#include "replay/mutex.h"
#include "replay/scope.h"

namespace kst {

template <class T> class posted_queue {
public:
    posted_queue() = default;
    posted_queue(const posted_queue&) = delete;
    posted_queue& operator=(const posted_queue&) = delete;

    // Queues the item; posts `message` to `window` when the queue was empty. When that
    // post fails (no window, the window is gone, its queue is full) everything queued is
    // released unrun, so that the next item tries to wake the window again; false then.
    bool post(HWND window, UINT message, T item)
    {
        bool wake = false;
        {
            replay::scope guard(lock_);
            wake = items_.empty();
            items_.push_back(std::move(item));
        }
        if (!wake) return true;
        if (window && PostMessageW(window, message, 0, 0)) return true;
        clear();
        return false;
    }

    // Everything queued so far, oldest first; the next item posts the next wake-up.
    std::deque<T> take_all()
    {
        std::deque<T> taken;
        replay::scope guard(lock_);
        taken.swap(items_);
        return taken;
    }

    void clear()
    {
        take_all(); // the items are released outside the lock
    }

private:
    replay::mutex lock_;
    std::deque<T> items_;
};

} // namespace kst
