// Throughput of the cross-thread queues (one producer thread, one consumer thread)
// against one kernel-event call per item, which a push makes when a consumer waits.
// Then a queue that only polled, as the main view's pending calls: its pushes find no
// waiter and need no event call. Cost per item of each round; min, median and max over
// the rounds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Toolkit/BaseNotificationQueue.h"
#include "replay/container/asynchronous_queue.h"
#include "replay/reference_counting.h"
#include "replay/scope.h"
#include "replay/stopwatch.h"
#include "tests/support/samples.h"

namespace {

struct task_interface {
    virtual ~task_interface() = default;
};
struct task : task_interface, replay::reference_counting::base<task> {
    explicit task(int v) : value(v) {}
    int value;
};
using task_ptr = replay::reference_counting::strong_ptr<task>;

// Microseconds per item.
double per_item(int items, unsigned long long ms)
{
    return static_cast<double>(ms) * 1000.0 / items;
}

template <class Make> double asynchronous_queue_run(int items, Make make)
{
    using item_type = decltype(make(0));
    replay::container::asynchronous_queue<item_type> queue;
    replay::stopwatch watch;
    std::thread consumer([&] {
        for (int i = 0; i < items; ++i) (void)queue.pop();
    });
    for (int i = 0; i < items; ++i) queue.push(make(i));
    consumer.join();
    return per_item(items, watch.elapsed_ms());
}

// Pushes with no consumer waiting, then the queue emptied as the main view's GUI thread
// does: a look under the lock, then a pop that never waits.
double polled_queue_run(int items)
{
    replay::container::asynchronous_queue<int> queue;
    replay::stopwatch watch;
    for (int i = 0; i < items; ++i) queue.push(i);
    for (;;) {
        replay::scope guard(queue);
        if (queue.empty()) break;
        (void)queue.pop();
    }
    return per_item(items, watch.elapsed_ms());
}

// A consumer that waits on the not-empty event and its stop event, as workers do.
double notification_queue_run(int items)
{
    Toolkit::BaseNotificationQueue<task_ptr> queue;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    replay::stopwatch watch;
    std::thread consumer([&] {
        HANDLE handles[] = {stop, queue.not_empty_event()};
        int taken = 0;
        while (taken < items && WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            while (queue.pop()) ++taken;
    });
    for (int i = 0; i < items; ++i) queue.take(task_ptr(new task(i)));
    consumer.join();
    const double result = per_item(items, watch.elapsed_ms());
    CloseHandle(stop);
    return result;
}

// What one kernel-event call costs here: every push and take sets an event.
double set_event_baseline(int items)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    replay::stopwatch watch;
    for (int i = 0; i < items; ++i) SetEvent(event);
    const double result = per_item(items, watch.elapsed_ms());
    CloseHandle(event);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::atoi(argv[1]) : 20000;
    constexpr int rounds = 5;
    std::vector<double> baseline, plain, allocating, notification, polled;
    for (int round = 0; round < rounds; ++round) {
        baseline.push_back(set_event_baseline(items));
        plain.push_back(asynchronous_queue_run(items, [](int i) { return i; }));
        allocating.push_back(asynchronous_queue_run(items, [](int i) { return task_ptr(new task(i)); }));
        notification.push_back(notification_queue_run(items));
        polled.push_back(polled_queue_run(items));
    }
    using test_support::print_spread;
    using test_support::spread_of;
    std::printf("us per item, %d rounds of %d items\n", rounds, items);
    print_spread("reference: SetEvent alone, one thread", spread_of(baseline), "us");
    print_spread("asynchronous_queue<int> push/pop", spread_of(plain), "us");
    print_spread("asynchronous_queue<strong_ptr> push/pop (allocates)", spread_of(allocating), "us");
    print_spread("BaseNotificationQueue<strong_ptr> take/pop", spread_of(notification), "us");
    print_spread("asynchronous_queue<int> push, polled pop (no waiter)", spread_of(polled), "us");
    return 0;
}
