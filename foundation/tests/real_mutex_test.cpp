/*
 * Exercises a named mutex across real processes, together with the scope guard, the checked handle
 * and the stopwatch. The tests that need a foreign owner start this same executable again in the
 * hold_mutex child mode and hand it the mutex and event names. They wait for the child's "held"
 * event before probing the mutex; the "release" event, or the child's exit, then ends the
 * ownership. Object names carry the process id and tick count, so that runs side by side do not
 * meet.
 */
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/real_mutex.h"
#include "replay/scope.h"
#include "replay/stopwatch.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/mutex_security.h"

namespace {

// Two calls in quick succession can see the same tick count, so names made together in one test
// differ by their stem.
std::string unique_name(const char* stem)
{
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

// Converts character by character without a code page, which is enough for the ASCII names used
// here.
std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}
std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

} // namespace

// Takes the mutex, signals "held", then either exits holding it (abandoning it) or
// waits for "release".
TEST_CHILD(hold_mutex)
{
    // The arguments are the mutex name, the name of the "held" event, and either the name of the
    // "release" event or the word "abandon".
    replay::real_mutex m(narrow(args.at(0)));
    m.lock();
    // The event is opened, not created, so the parent has to create it before it starts the child.
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
    SetEvent(held);
    CloseHandle(held);
    // ExitProcess runs neither m's destructor nor the unlock below, so the thread ends as owner
    // and the kernel marks the mutex abandoned. The parent checks for the 7.
    if (args.at(2) == L"abandon") ExitProcess(7);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, args.at(2).c_str());
    // The limit lets the child end by itself when the parent never signals.
    WaitForSingleObject(release, 30000);
    CloseHandle(release);
    m.unlock();
    return 0;
}

TEST(real_mutex, name_without_backslash_is_global)
{
    EXPECT_EQ("Global\\log-C:_x", replay::real_mutex::kernel_name("log-C:_x"));
    EXPECT_EQ("Local\\x", replay::real_mutex::kernel_name("Local\\x"));
}

TEST(real_mutex, another_process_shares_it_and_an_abandoned_one_can_be_taken)
{
    const std::string name = unique_name("shared");
    const std::wstring held = widen(unique_name("held")), release = widen(unique_name("release"));
    // Manual-reset and initially unset: once signalled it stays so until ResetEvent, whoever waits
    // on it.
    replay::checked_handle held_event(CreateEventW(nullptr, TRUE, FALSE, held.c_str()));
    replay::checked_handle release_event(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
    // Created before the children and kept to the end, so the kernel object outlives each of them.
    // Without this handle a dead child's mutex would vanish instead of being left abandoned.
    replay::real_mutex mine(name);

    {
        test_support::child_process holder("hold_mutex", {widen(name), held, release});
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held_event, 30000));
        // The child holds it: the global kernel object is the same one.
        HANDLE raw = OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\" + name).c_str());
        ASSERT_NE(nullptr, raw);
        // A free mutex would be acquired by this wait and give WAIT_OBJECT_0, so only the time-out
        // shows that somebody else owns it.
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(raw, 100));
        CloseHandle(raw);
        // Held elsewhere: trying does not wait and does not take it.
        EXPECT_FALSE(mine.try_lock());
        SetEvent(release_event);
        // The child exits after its unlock, so waiting for the exit keeps the try_lock below from
        // racing with the release.
        EXPECT_EQ(0, holder.wait());
    }
    // Free: taken, and taken again by its owner (recursive); released as often.
    ASSERT_TRUE(mine.try_lock());
    EXPECT_TRUE(mine.try_lock());
    mine.unlock();
    mine.unlock();
    EXPECT_THROW(mine.unlock(), replay::exception); // not held any more
    // The second child signals the same event. Left set from the first round, it would let the
    // wait below pass before that child has the mutex.
    ResetEvent(held_event);
    {
        test_support::child_process quitter("hold_mutex", {widen(name), held, L"abandon"});
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held_event, 30000));
        EXPECT_EQ(7, quitter.wait());
    }
    // Abandoned by a dead owner: trying takes it, and so does the lock.
    ASSERT_TRUE(mine.try_lock());
    mine.unlock();
    replay::scope guard(mine);
    SUCCEED();
}

TEST(real_mutex, a_mutex_of_the_own_user_grants_other_users_nothing)
{
    const struct {
        replay::real_mutex::sharing who;
        bool everyone;
    } cases[] = {{replay::real_mutex::sharing::every_user, true},
                 {replay::real_mutex::sharing::own_user, false}};
    for (const auto& c : cases) {
        const std::string name = unique_name("sharing");
        replay::real_mutex m(name, c.who);
        // The mutex has to exist while it is examined, and the helper is given the full kernel
        // name, so the prefix is added here.
        EXPECT_EQ(c.everyone, test_support::everyone_may_take_mutex("Global\\" + name))
            << static_cast<int>(c.who);
        // Declared after m and therefore destroyed first: the unlock runs while the mutex still
        // exists.
        replay::scope guard(m); // its own user takes it
    }
}

TEST(real_mutex, a_bounded_lock_held_elsewhere_fails_naming_the_mutex_and_takes_it_when_free)
{
    const std::string name = unique_name("bounded");
    const std::wstring held = widen(unique_name("held")), release = widen(unique_name("release"));
    replay::checked_handle held_event(CreateEventW(nullptr, TRUE, FALSE, held.c_str()));
    replay::checked_handle release_event(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
    // The last argument limits lock() to 300 ms, the figure that the message below repeats.
    replay::real_mutex mine(name, replay::real_mutex::sharing::own_user, 300);
    test_support::child_process holder("hold_mutex", {widen(name), held, release});
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held_event, 30000));
    try {
        mine.lock();
        FAIL() << "expected an error";
    } catch (const replay::exception& e) {
        EXPECT_EQ("Global\\" + name + " is held by another process: not taken within 300 ms", e.message());
    }
    SetEvent(release_event);
    // Waiting for the exit first means the guard below meets a free mutex and does not run into
    // the 300 ms limit.
    EXPECT_EQ(0, holder.wait());
    replay::scope guard(mine);
}

TEST(real_mutex, name_taken_by_another_kind_of_object_reports_open_mutex)
{
    const std::string name = unique_name("clash");
    // Events and mutexes share one kernel namespace, so an event under the same name keeps the
    // mutex from being created or opened.
    replay::checked_handle event(CreateEventA(nullptr, TRUE, FALSE, ("Global\\" + name).c_str()));
    try {
        replay::real_mutex m(name);
        FAIL() << "expected an error";
    } catch (const replay::exception& e) {
        EXPECT_EQ(0u, e.message().find("OpenMutex returned 0x"));
        // A zero code would mean that the system error was lost before the message was built.
        EXPECT_EQ(std::string::npos, e.message().find("0x00000000"));
    }
}

TEST(scope, relocking_is_a_no_op_and_unlock_forgets_the_target)
{
    // Counts instead of locking: a repeated lock would show as 2, an unlock too many as -1.
    struct counting : replay::scope_semantics {
        int depth = 0;
        void lock() override { ++depth; }
        void unlock() override { --depth; }
    } target;
    {
        replay::scope s(target);
        s.lock();
        EXPECT_EQ(1, target.depth);
        s.unlock();
        EXPECT_EQ(0, target.depth);
        s.lock();
        s.unlock();
        EXPECT_EQ(0, target.depth);
    }
    // The guard was already unlocked, so its destructor must not unlock again; that would leave
    // -1.
    EXPECT_EQ(0, target.depth);
}

TEST(checked_handle, failed_creation_throws_with_the_system_error)
{
    // Set by hand to make the text predictable: ERROR_ACCESS_DENIED is 5, hence "#5" below.
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        replay::checked_handle h(static_cast<HANDLE>(nullptr));
        FAIL();
    } catch (const replay::exception_w& e) {
        EXPECT_EQ(L"Invalid handle, #5", e.message_w());
    }
    replay::checked_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    replay::set_event_checked(event);
    // A time-out of 0 only polls, and polling does not reset a manual-reset event.
    EXPECT_TRUE(replay::wait_checked(event, 0));
    replay::reset_event_checked(event);
    EXPECT_FALSE(replay::wait_checked(event, 0));
    event.close();
    EXPECT_FALSE(event.valid());
    EXPECT_THROW(replay::set_event_checked(INVALID_HANDLE_VALUE), replay::exception);
}

TEST(stopwatch, without_a_mark_elapsed_is_zero)
{
    replay::stopwatch idle(false);
    EXPECT_EQ(0u, idle.elapsed_ms());
    replay::stopwatch running(true);
    Sleep(20);
    // The bound is well under the 20 ms slept, which leaves room for a coarse clock.
    EXPECT_GE(running.elapsed_ms(), 10u);
}
