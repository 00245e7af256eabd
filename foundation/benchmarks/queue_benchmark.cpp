// Throughput of the cross-thread queues: one producer thread, one consumer thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Toolkit/BaseNotificationQueue.h"
#include "replay/container/asynchronous_queue.h"
#include "replay/reference_counting.h"
#include "replay/stopwatch.h"

namespace {

struct task_interface {
    virtual ~task_interface() = default;
};
struct task : task_interface, replay::reference_counting::base<task> {
    explicit task(int v) : value(v) {}
    int value;
};
using task_ptr = replay::reference_counting::strong_ptr<task>;

void report(const char* what, int items, unsigned long long ms)
{
    const double seconds = ms ? ms / 1000.0 : 0.001;
    std::printf("%-56s %8d items %7llu ms %9.0f items/s %7.1f us/item\n", what, items, ms, items / seconds,
                seconds * 1e6 / items);
}

template <class Make> void asynchronous_queue_run(const char* what, int items, Make make)
{
    using item_type = decltype(make(0));
    replay::container::asynchronous_queue<item_type> queue;
    replay::stopwatch watch;
    std::thread consumer([&] {
        for (int i = 0; i < items; ++i) (void)queue.pop();
    });
    for (int i = 0; i < items; ++i) queue.push(make(i));
    consumer.join();
    report(what, items, watch.elapsed_ms());
}

// A consumer that waits on the not-empty event and its stop event, as workers do.
void notification_queue_run(const char* what, int items)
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
    report(what, items, watch.elapsed_ms());
    CloseHandle(stop);
}

// What one kernel-event call costs here: every push and take sets an event.
void set_event_baseline(int items)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    replay::stopwatch watch;
    for (int i = 0; i < items; ++i) SetEvent(event);
    report("SetEvent alone, one thread (baseline)", items, watch.elapsed_ms());
    CloseHandle(event);
}

} // namespace

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::atoi(argv[1]) : 200000;
    for (int round = 1; round <= 3; ++round) {
        std::printf("round %d\n", round);
        set_event_baseline(items);
        asynchronous_queue_run("asynchronous_queue<int> push/pop", items, [](int i) { return i; });
        asynchronous_queue_run("asynchronous_queue<strong_ptr> push/pop (allocates)", items,
                               [](int i) { return task_ptr(new task(i)); });
        notification_queue_run("BaseNotificationQueue<strong_ptr> take/pop (allocates)", items);
    }
    return 0;
}
