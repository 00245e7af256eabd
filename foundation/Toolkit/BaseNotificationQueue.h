#pragma once
// A locked FIFO that is a MessageConsumer: producers hand items over with take();
// the consumer's thread waits on the "not empty" event (together with its stop event)
// and drains the queue with pop(), which never blocks.
#include <windows.h>

#include <deque>
#include <utility>

#include "Toolkit/MessageConsumer.h"
#include "Toolkit/noncopyable.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/mutex.h"
#include "replay/scope.h"

namespace Toolkit {

template <class T> class BaseNotificationQueue : public MessageConsumer<T>, public noncopyable {
public:
    // The not-empty event: manual reset, set while items are queued.
    BaseNotificationQueue() : not_empty_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    void take(T item) override
    {
        replay::scope guard(lock_);
        items_.push_back(std::move(item));
        replay::set_event_checked(not_empty_);
    }

    // The front item, or an empty item (null pointer, default record) when none is queued.
    // The event is reset under the lock whenever the queue is left empty, so a waiter
    // never wakes again for an empty queue.
    T pop()
    {
        replay::scope guard(lock_);
        if (items_.empty()) {
            replay::reset_event_checked(not_empty_);
            return T();
        }
        T item = std::move(items_.front());
        items_.pop_front();
        if (items_.empty()) replay::reset_event_checked(not_empty_);
        return item;
    }

    bool has_items()
    {
        if (WaitForSingleObject(not_empty_, 0) == WAIT_FAILED)
            throw replay::exception_w(L"Wait failed, #%d", static_cast<int>(GetLastError()));
        replay::scope guard(lock_);
        return !items_.empty();
    }

    void clear()
    {
        replay::scope guard(lock_);
        items_.clear();
        replay::reset_event_checked(not_empty_);
    }

    HANDLE not_empty_event() const { return not_empty_; }

private:
    replay::mutex lock_;
    std::deque<T> items_;
    replay::checked_handle not_empty_;
};

} // namespace Toolkit
