/*
 * Checks the lifetime of objects that carry their own reference count and are held by strong_ptr.
 * The node destructor adds to a global counter; tests that look at it set it to zero first, then
 * compare it after each release. Covered are plain copies, handing on a raw pointer, assignment
 * from inside the object being dropped, null access and copying on several threads.
 */
#include "replay/reference_counting.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using replay::reference_counting::strong_ptr;

struct node_interface {
    virtual ~node_interface() = default;
};

// A plain int is enough even in the threaded test: the last reference there is dropped on the main
// thread, after the joins.
int destroyed = 0;

struct node : node_interface, replay::reference_counting::base<node> {
    ~node() override { ++destroyed; }
    strong_ptr<node> next;
};

} // namespace

TEST(strong_ptr, last_release_deletes_exactly_once)
{
    destroyed = 0;
    {
        strong_ptr<node> a(new node);
        strong_ptr<node> b = a;
        strong_ptr<node> c;
        c = b;
        EXPECT_EQ(3, a->reference_count());
        b.reset();
        // Of the three references only a is left, so nothing is destroyed until the block ends.
        c = strong_ptr<node>();
        EXPECT_EQ(0, destroyed);
    }
    EXPECT_EQ(1, destroyed);
}

TEST(strong_ptr, release_without_destroy_hands_the_object_on)
{
    destroyed = 0;
    strong_ptr<node> p(new node);
    node* raw = p.get();
    // The count falls to 0 but the object lives on, so whoever has the raw pointer must wrap it
    // again or it leaks.
    p.release(false);
    EXPECT_FALSE(p);
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(0, raw->reference_count());
    {
        strong_ptr<node> again(raw); // the receiver wraps it again
    }
    EXPECT_EQ(1, destroyed);
}

TEST(strong_ptr, assigning_from_a_member_of_the_current_target_is_safe)
{
    destroyed = 0;
    strong_ptr<node> head(new node);
    head->next = strong_ptr<node>(new node);
    node* second = head->next.get();
    // The new target has to be counted before the old head is let go: its count goes from 1 to 2,
    // then back to 1 when the old head dies with its member. In the other order it would reach 0
    // and be deleted.
    head = head->next; // the old head owns the new target only through its member
    EXPECT_EQ(second, head.get());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1, head->reference_count());
    head.reset();
    EXPECT_EQ(2, destroyed);
}

TEST(strong_ptr, null_dereference_throws)
{
    strong_ptr<node> empty;
    try {
        (void)empty->next;
        FAIL();
    } catch (const replay::exception& e) {
        EXPECT_STREQ("generic[null pointer in dereference]", e.what());
        EXPECT_EQ("generic", e.category());
    }
    EXPECT_THROW(*empty, replay::reference_counting::generic);
}

TEST(strong_ptr, copies_on_many_threads_keep_the_count)
{
    destroyed = 0;
    strong_ptr<node> shared(new node);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared] {
            // Four threads make 40000 copies in all; a count that is not atomic would most likely
            // drift away from 1.
            for (int i = 0; i < 10000; ++i) {
                strong_ptr<node> copy = shared;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(1, shared->reference_count());
    shared.reset();
    EXPECT_EQ(1, destroyed);
}
