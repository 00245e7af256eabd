/*
 * Exercises a queue that ties its contents to a Win32 event, so that a consumer can wait on the
 * event and then pop. Items are reference counted, and their constructor and destructor keep a
 * global count of live objects, which shows whether the queue lets go of what it held. The
 * single-threaded cases fix the state of the event after take, pop and clear, and the last case
 * runs several producers against one waiting worker. A test that creates items must bring the
 * count back to zero, because the next test reads the same counter.
 */
#include "Toolkit/BaseNotificationQueue.h"
#include "replay/reference_counting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using replay::reference_counting::strong_ptr;

// Atomic because the worker test creates items on the producer threads and destroys them on the
// worker's thread.
std::atomic<int> alive{0};

struct item_interface {
    virtual ~item_interface() = default;
};
struct item : item_interface, replay::reference_counting::base<item> {
    explicit item(int v) : value(v) { ++alive; }
    ~item() override { --alive; }
    int value;
};

using item_queue = Toolkit::BaseNotificationQueue<strong_ptr<item>>;

// The zero timeout polls without blocking. A successful wait would use up the signal of an
// auto-reset event, so the check leaves no trace only on a manual-reset one.
bool is_set(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

struct record {
    std::wstring name;
    int level = 0;
};

} // namespace

TEST(BaseNotificationQueue, pop_of_an_empty_queue_gives_an_empty_item_at_once)
{
    item_queue queue;
    EXPECT_FALSE(queue.pop());
    EXPECT_FALSE(is_set(queue.not_empty_event()));
    EXPECT_FALSE(queue.has_items());

    Toolkit::BaseNotificationQueue<record> records;
    record r = records.pop();
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(0, r.level);
}

TEST(BaseNotificationQueue, the_event_is_set_exactly_while_items_are_queued)
{
    item_queue queue;
    queue.take(strong_ptr<item>(new item(1)));
    EXPECT_TRUE(is_set(queue.not_empty_event()));
    queue.take(strong_ptr<item>(new item(2)));
    EXPECT_TRUE(queue.has_items());

    // Items leave in the order they were taken, 1 before 2. One item is still queued after this
    // pop, so the event has to stay set.
    EXPECT_EQ(1, queue.pop()->value);
    EXPECT_TRUE(is_set(queue.not_empty_event()));
    EXPECT_EQ(2, queue.pop()->value);
    EXPECT_FALSE(is_set(queue.not_empty_event())) << "the last pop must reset the event";
    EXPECT_FALSE(queue.has_items());
    EXPECT_FALSE(queue.pop());
    EXPECT_FALSE(is_set(queue.not_empty_event()));
    EXPECT_EQ(0, alive);
}

TEST(BaseNotificationQueue, clear_drops_every_item_and_resets_the_event)
{
    item_queue queue;
    for (int i = 0; i < 3; ++i) queue.take(strong_ptr<item>(new item(i)));
    EXPECT_EQ(3, alive);
    queue.clear();
    EXPECT_EQ(0, alive);
    EXPECT_FALSE(is_set(queue.not_empty_event())) << "clear must reset the event";
    EXPECT_FALSE(queue.has_items());
    EXPECT_FALSE(queue.pop());
}

TEST(BaseNotificationQueue, take_keeps_its_own_reference)
{
    item_queue queue;
    // Hands the item over through the base interface, which shows that a producer needs to know no
    // more of the queue than this.
    Toolkit::MessageConsumer<strong_ptr<item>>& consumer = queue;
    {
        strong_ptr<item> mine(new item(7));
        consumer.take(mine);
        // One reference is held by mine and one by the queue, so take added its own and left the
        // caller's alone.
        EXPECT_EQ(2, mine->reference_count());
    }
    EXPECT_EQ(1, alive); // the producer's copy is gone, the queue's lives on
    strong_ptr<item> out = queue.pop();
    EXPECT_EQ(7, out->value);
    // The count of one shows that pop passed the queue's reference on and left none behind.
    EXPECT_EQ(1, out->reference_count());
    out.reset();
    EXPECT_EQ(0, alive);
}

// A worker waiting on its stop event and the not-empty event, as the background
// worker does, gets every item and is woken only when there is something to take.
TEST(BaseNotificationQueue, a_waiting_worker_drains_what_producers_hand_over)
{
    constexpr int producers = 3, per_producer = 2000;
    item_queue queue;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, stop);
    long long sum = 0;
    int taken = 0, empty_wakes = 0;
    std::thread worker([&] {
        // When both handles are signalled, the wait reports the lower index, so stop wins over
        // queued items. That is why the main thread waits for an empty queue before it sets stop.
        HANDLE handles[] = {stop, queue.not_empty_event()};
        for (;;) {
            DWORD r = WaitForMultipleObjects(2, handles, FALSE, 60000);
            // Stop, the 60 second timeout and a failed wait all end the loop, so a lost wake-up
            // shows up as a short count and not as a test that hangs.
            if (r != WAIT_OBJECT_0 + 1) break;
            strong_ptr<item> next = queue.pop();
            if (!next) {
                ++empty_wakes;
                continue;
            }
            sum += next->value;
            ++taken;
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue] {
            for (int i = 1; i <= per_producer; ++i) queue.take(strong_ptr<item>(new item(i)));
        });
    for (auto& t : threads) t.join();
    // Wait until the worker has drained the queue, then stop it.
    for (int i = 0; i < 6000 && queue.has_items(); ++i) Sleep(10);
    // The worker counts its last item before it waits again, so join alone covers the sums. The
    // pause gives a wake on the empty queue time to appear in empty_wakes.
    Sleep(100);
    SetEvent(stop);
    worker.join();
    CloseHandle(stop);

    // The plain counters may be read here because join has ended the worker. The totals are 3 *
    // 2000 = 6000 items and 3 * 2000 * 2001 / 2 = 6003000.
    EXPECT_EQ(producers * per_producer, taken);
    EXPECT_EQ(static_cast<long long>(producers) * per_producer * (per_producer + 1) / 2, sum);
    // A pop that found nothing would mean the event stayed set for an empty queue.
    EXPECT_EQ(0, empty_wakes);
    EXPECT_EQ(0, alive);
}
