#pragma once
// A blocking FIFO queue for any number of producer and consumer threads. Consumers
// wait on one auto-reset event; each consumer that takes an item passes the signal on
// while items remain, so one push wakes one waiter and a burst wakes them in turn.
// The event is set only while a consumer may be waiting (setting it is a round trip to
// the system): a queue that is only polled, as the main view's, never touches it.
// Once closed, the queue hands out nothing more, even items still queued.
#include <windows.h>

#include <deque>
#include <queue>
#include <string>
#include <utility>

#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/mutex.h"
#include "replay/scope.h"

namespace replay {
namespace container {

template <class T, class Container = std::deque<T>> class asynchronous_queue : public replay::mutex {
public:
    class generic : public replay::exception {
    public:
        explicit generic(const std::string& message) : replay::exception(message)
        {
            append_category("generic");
        }
    };
    class closed : public generic {
    public:
        closed() : generic(std::string()) { this->append_category("closed"); }
    };

    asynchronous_queue() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    asynchronous_queue(const asynchronous_queue&) = delete;
    asynchronous_queue& operator=(const asynchronous_queue&) = delete;

    void push(T item)
    {
        scope guard(*this);
        items_.push(std::move(item));
        if (waiting_ > 0) set_event_checked(event_);
    }

    // Blocks until an item arrives; throws closed once the queue is closed.
    T pop()
    {
        for (;;) {
            {
                scope guard(*this);
                if (closed_) {
                    // Every other waiter wakes in turn and sees the closed queue.
                    set_event_checked(event_);
                    throw closed();
                }
                if (!items_.empty()) {
                    T item = std::move(items_.front());
                    items_.pop();
                    if (!items_.empty() && waiting_ > 0) set_event_checked(event_); // wake the next waiter
                    return item;
                }
                // Counted under the lock before it is released: a push that follows
                // sets the event, which stays set until this consumer waits on it.
                ++waiting_;
            }
            const DWORD result = WaitForSingleObject(event_, INFINITE);
            {
                scope guard(*this);
                --waiting_;
            }
            check_wait_result(result);
        }
    }

    // Every item at once, without waiting: one lock for a whole burst, where a
    // consumer racing its producers item by item would wait on the lock for each.
    std::queue<T, Container> take_all()
    {
        std::queue<T, Container> taken;
        scope guard(*this);
        if (!closed_) taken.swap(items_);
        return taken;
    }

    void close()
    {
        scope guard(*this);
        closed_ = true;
        set_event_checked(event_);
    }

    // Read under a replay::scope over the queue when the answer must stay true.
    size_t size()
    {
        scope guard(*this);
        return items_.size();
    }
    bool empty() { return size() == 0; }
    // The item pop would take, left in the queue: only while not empty, under a
    // replay::scope over the queue.
    const T& front() const { return items_.front(); }

private:
    checked_handle event_;
    bool closed_ = false;
    int waiting_ = 0; // consumers between counting themselves and waking
    std::queue<T, Container> items_;
};

} // namespace container
} // namespace replay
