#include "Toolkit/Thread.h"
#include "Toolkit/ThreadWorker.h"
#include "replay/exception.h"
#include "replay/stopwatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// Duplicate of the thread handle, so the exit code can be read after the Thread is gone.
HANDLE duplicate(HANDLE h)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

DWORD exit_code_of(HANDLE thread)
{
    DWORD code = STILL_ACTIVE;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
    GetExitCodeThread(thread, &code);
    return code;
}

// Works until told to stop, then returns 42.
class waiting_worker : public Toolkit::ThreadWorker {
public:
    unsigned run() override
    {
        started = true;
        replay::wait_checked(stop_event(), INFINITE);
        return 42;
    }
    std::atomic<bool> started{false};
};

class throwing_worker : public Toolkit::ThreadWorker {
public:
    explicit throwing_worker(bool replay_error) : replay_error_(replay_error) {}
    unsigned run() override
    {
        if (replay_error_) throw replay::exception("failed");
        throw std::runtime_error("failed");
    }

private:
    bool replay_error_;
};

// A worker that owns the thread running it, as the product's workers do.
class self_running_worker : public Toolkit::ThreadWorker {
public:
    self_running_worker() : thread_(*this, 204800) {}
    unsigned run() override
    {
        replay::wait_checked(stop_event(), INFINITE);
        return 0;
    }
    HANDLE thread_handle() const { return thread_.handle(); }

private:
    Toolkit::Thread thread_; // last, so it stops before anything else goes
};

} // namespace

TEST(Thread, destruction_stops_the_worker_and_waits_for_its_exit_code)
{
    waiting_worker worker;
    HANDLE handle = nullptr;
    {
        Toolkit::Thread thread(worker, 409600);
        handle = duplicate(thread.handle());
        ASSERT_NE(nullptr, handle);
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(handle, 200)); // runs until stopped
    }
    // The destructor returned, so the thread has ended.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 0));
    EXPECT_EQ(42u, exit_code_of(handle));
    EXPECT_TRUE(worker.started);
    CloseHandle(handle);
}

TEST(Thread, a_body_that_throws_ends_with_exit_code_1_and_destruction_returns_at_once)
{
    for (bool replay_error : {true, false}) {
        throwing_worker worker(replay_error);
        auto thread = std::make_unique<Toolkit::Thread>(worker, 0);
        HANDLE handle = duplicate(thread->handle());
        EXPECT_EQ(1u, exit_code_of(handle)) << "replay error: " << replay_error;
        replay::stopwatch watch;
        thread.reset();
        EXPECT_LT(watch.elapsed_ms(), 10000u); // generous: it only has to not wait
        CloseHandle(handle);
    }
}

TEST(Thread, a_worker_can_own_the_thread_that_runs_it)
{
    HANDLE handle = nullptr;
    {
        self_running_worker worker;
        handle = duplicate(worker.thread_handle());
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(handle, 100));
    }
    EXPECT_EQ(0u, exit_code_of(handle));
    CloseHandle(handle);
}

TEST(ThreadWorker, the_stop_event_is_manual_reset_and_starts_unsignalled)
{
    waiting_worker worker;
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(worker.stop_event(), 0));
    worker.stop();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.stop_event(), 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.stop_event(), 0)); // still set
}
