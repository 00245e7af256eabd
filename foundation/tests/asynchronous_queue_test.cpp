/*
 * Tests the blocking queue for order, closing and the waking of consumers. Most of the threaded
 * tests start consumers that block in pop(), act on the queue from the test thread, and then
 * gather one outcome per consumer through collect(). Waits on consumers are bounded, and a
 * consumer that stays asleep is released by closing the queue, so a lost wake-up is reported as a
 * failure. Futures carry the results back, so the consumers share nothing but the queue.
 */
#include "replay/container/asynchronous_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using queue_type = replay::container::asynchronous_queue<int>;

// What one consumer's pop ended with.
struct outcome {
    // Either got_item or closed is set, not both; item means something only with got_item.
    bool got_item = false;
    int item = 0;
    bool closed = false;
    std::string closed_what;
};

// Catches only closed; under std::async another exception is kept in the future and rethrown by
// its get().
outcome pop_once(queue_type& queue)
{
    outcome o;
    try {
        o.item = queue.pop();
        o.got_item = true;
    } catch (const queue_type::closed& e) {
        o.closed = true;
        o.closed_what = e.what();
    }
    return o;
}

// Generous: a consumer that never wakes shows up as a failure, not a hung test.
constexpr auto patience = std::chrono::seconds(60);

// Starts consumers and gives them time to reach their wait.
std::vector<std::future<outcome>> start_waiting_consumers(queue_type& queue, int count)
{
    std::vector<std::future<outcome>> consumers;
    for (int i = 0; i < count; ++i)
        consumers.push_back(std::async(std::launch::async, [&queue] { return pop_once(queue); }));
    // A pause cannot prove that the threads are waiting; the check below only shows that no pop
    // has returned yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& c : consumers)
        EXPECT_EQ(std::future_status::timeout, c.wait_for(std::chrono::seconds(0))) << "pop did not wait";
    return consumers;
}

// Closing releases consumers that a failed expectation would otherwise leave waiting.
void collect(queue_type& queue, std::vector<std::future<outcome>>& consumers, std::vector<outcome>& results)
{
    for (auto& c : consumers) {
        if (c.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << "a waiting consumer was not woken";
            // Must come before get(), which has no time limit. The released consumer then reports
            // closed, so the caller's check of got_item fails as well.
            queue.close();
        }
        results.push_back(c.get());
    }
}

} // namespace

TEST(asynchronous_queue, errors_carry_their_categories)
{
    queue_type::closed closed;
    // The category grows from base class to derived class, joined by a dot, and what() adds the
    // message in brackets.
    EXPECT_EQ("generic.closed", closed.category());
    EXPECT_EQ("", closed.message());
    EXPECT_STREQ("generic.closed[]", closed.what());
    queue_type::generic generic("broken");
    EXPECT_STREQ("generic[broken]", generic.what());
    const replay::exception& as_base = closed;
    EXPECT_NE(nullptr, dynamic_cast<const queue_type::generic*>(&as_base));
}

TEST(asynchronous_queue, items_come_out_in_order_and_the_queue_locks_as_a_scope)
{
    queue_type queue;
    for (int i = 1; i <= 3; ++i) queue.push(i);
    {
        replay::scope guard(queue); // how callers check emptiness before popping
        EXPECT_EQ(3u, queue.size());
    }
    EXPECT_EQ(1, queue.pop());
    EXPECT_EQ(2, queue.pop());
    EXPECT_EQ(3, queue.pop());
    EXPECT_TRUE(queue.empty());
}

TEST(asynchronous_queue, take_all_hands_out_every_item_in_order_and_nothing_once_closed)
{
    queue_type queue;
    // Unlike pop(), take_all() returns at once when there is nothing to take.
    EXPECT_TRUE(queue.take_all().empty());
    for (int i = 1; i <= 3; ++i) queue.push(i);
    auto taken = queue.take_all();
    EXPECT_TRUE(queue.empty());
    std::vector<int> items;
    for (; !taken.empty(); taken.pop()) items.push_back(taken.front());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), items);
    queue.push(4);
    EXPECT_EQ(4, queue.pop()); // the queue works on as before
    queue.push(5);
    queue.close();
    // Item 5 is still queued, but closing takes precedence over handing it out.
    EXPECT_TRUE(queue.take_all().empty());
}

TEST(asynchronous_queue, two_waiting_consumers_get_one_item_each)
{
    queue_type queue;
    auto consumers = start_waiting_consumers(queue, 2);
    queue.push(10);
    queue.push(20);
    std::vector<outcome> results;
    collect(queue, consumers, results);
    ASSERT_EQ(2u, results.size());
    // Which consumer gets which item is left open, so the comparison ignores order.
    std::multiset<int> items;
    for (const auto& r : results) {
        EXPECT_TRUE(r.got_item);
        items.insert(r.item);
    }
    EXPECT_EQ((std::multiset<int>{10, 20}), items);
}

TEST(asynchronous_queue, close_wakes_every_waiting_consumer_with_closed)
{
    queue_type queue;
    auto consumers = start_waiting_consumers(queue, 2);
    queue.close();
    std::vector<outcome> results;
    collect(queue, consumers, results);
    for (const auto& r : results) {
        EXPECT_TRUE(r.closed);
        EXPECT_EQ("generic.closed[]", r.closed_what);
    }
    // A later pop does not wait either.
    EXPECT_TRUE(pop_once(queue).closed);
}

TEST(asynchronous_queue, a_closed_queue_hands_out_no_queued_item)
{
    queue_type queue;
    queue.push(1);
    queue.push(2);
    queue.close();
    // Popped twice to show that the closed state lasts and is not used up by the first exception.
    EXPECT_THROW(queue.pop(), queue_type::closed);
    EXPECT_THROW(queue.pop(), queue_type::closed);
    EXPECT_EQ(2u, queue.size()); // they stay until the queue is destroyed
}

TEST(asynchronous_queue, many_producers_and_consumers_deliver_every_item_once)
{
    constexpr int producers = 4, consumers = 3, per_producer = 5000;
    queue_type queue;
    std::vector<std::future<std::vector<int>>> taken;
    for (int c = 0; c < consumers; ++c)
        taken.push_back(std::async(std::launch::async, [&queue] {
            std::vector<int> mine;
            // Items count up from 0, so a negative number can serve as the end mark.
            for (int item; (item = queue.pop()) >= 0;) mine.push_back(item);
            return mine;
        }));
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue, p] {
            // Gives every item its own number: producer 2 with i = 10 pushes 10010, and all four
            // together cover 0 to 19999.
            for (int i = 0; i < per_producer; ++i) queue.push(p * per_producer + i);
        });
    for (auto& t : threads) t.join();
    // Pushed after the producers are joined, so the marks queue behind all items. A consumer stops
    // at its first mark, which leaves one for each of the others.
    for (int c = 0; c < consumers; ++c) queue.push(-1); // one end mark per consumer

    std::vector<int> seen(producers * per_producer, 0);
    for (auto& f : taken) {
        if (f.wait_for(patience) != std::future_status::ready) {
            ADD_FAILURE() << "a consumer stalled with items queued";
            queue.close();
            // The closed exception thrown in the consumer is stored in the future; wait() lets the
            // thread finish without rethrowing it here, as get() would.
            f.wait();
            continue;
        }
        for (int item : f.get()) ++seen[item];
    }
    // A count of 0 is a lost item, 2 one delivered twice.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(1, seen[i]) << "item " << i;
}

// Both items arrive while neither waiter can take the signal (the waiting threads are
// suspended), so the two pushes leave one signal: the consumer that takes the first
// item must pass it on, or the second sleeps beside a queued item.
TEST(asynchronous_queue, a_consumer_passes_the_signal_on_while_items_remain)
{
    queue_type queue;
    std::vector<HANDLE> threads;
    std::vector<std::future<outcome>> consumers;
    for (int i = 0; i < 2; ++i) {
        // Shared with the thread, so the promise lives until both sides are done with it.
        auto started = std::make_shared<std::promise<HANDLE>>();
        consumers.push_back(std::async(std::launch::async, [&queue, started] {
            HANDLE self = nullptr;
            // GetCurrentThread() gives a pseudo handle that means whichever thread uses it; the
            // test thread needs a real one to suspend this consumer.
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            // Sent before the pop, which blocks; the test thread would otherwise wait for the
            // handle in vain.
            started->set_value(self);
            return pop_once(queue);
        }));
        threads.push_back(started->get_future().get());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // both wait now
    // SuspendThread() returns the previous suspend count, or -1 when it fails.
    for (HANDLE t : threads) ASSERT_NE(static_cast<DWORD>(-1), SuspendThread(t));
    // Both pushes must come before the first ResumeThread(); a consumer running in between could
    // take a signal of its own, and the case would not arise.
    queue.push(1);
    queue.push(2);
    for (HANDLE t : threads) {
        ResumeThread(t);
        CloseHandle(t);
    }
    std::vector<outcome> results;
    // If the signal were not passed on, one consumer would sleep until the time limit and end with
    // closed instead of an item.
    collect(queue, consumers, results);
    for (const auto& r : results) EXPECT_TRUE(r.got_item);
}
