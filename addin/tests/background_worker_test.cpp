// The add-in's worker: its thread, its tasks, and results that reach only registered windows
// through their mailboxes.
#include "background_worker_win_msg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"
#include "replay/checked_handle.h"
#include "replay/turnstile.h"

namespace {

constexpr UINT wake_message = WM_APP + 7;

class text_payload : public background_worker_win_msg::payload {
public:
    explicit text_payload(std::string text) : text(std::move(text)) {}
    std::string text;
};

// Records its name into a shared list; may throw or wait for an event first.
class recording_task : public background_worker_win_msg::task {
public:
    recording_task(std::vector<std::string>& done, std::string name, HANDLE gate = nullptr,
                   bool fails = false)
        : done_(done), name_(std::move(name)), gate_(gate), fails_(fails)
    {}
    std::string name() const override { return name_; }
    void execute(replay::log_dispatcher&, background_worker_win_msg&) override
    {
        if (gate_) WaitForSingleObject(gate_, INFINITE);
        if (fails_) throw std::runtime_error("task " + name_ + " failed");
        done_.push_back(name_);
    }

private:
    std::vector<std::string>& done_;
    std::string name_;
    HANDLE gate_;
    bool fails_;
};

// Posts a text to a window through the worker and notes whether it was taken.
class posting_task : public background_worker_win_msg::task {
public:
    posting_task(HWND window, std::string text, std::atomic<int>& delivered)
        : window_(window), text_(std::move(text)), delivered_(delivered)
    {}
    std::string name() const override { return "post"; }
    void execute(replay::log_dispatcher&, background_worker_win_msg& owner) override
    {
        // The text travels as an owned payload and 42 as the lparam the receiver is to see again.
        // Only a post that was taken is counted; the counter is atomic because the worker's thread
        // raises it while the test's thread reads it.
        if (owner.post_message(window_, wake_message, std::make_unique<text_payload>(text_), 42))
            ++delivered_;
    }

private:
    HWND window_;
    std::string text_;
    std::atomic<int>& delivered_;
};

// Gives up after about 4 seconds (400 sleeps of 10 ms) without reporting it, so each caller checks
// the outcome itself afterwards.
void wait_until(const std::function<bool()>& condition)
{
    for (int i = 0; i < 400 && !condition(); ++i) Sleep(10);
}

// Counts the wake-ups the window's thread receives.
int pump_wake_ups(HWND window)
{
    int wake_ups = 0;
    MSG message;
    // Filters on this one window and message and must run in the thread that created the window,
    // since PeekMessage sees only its own thread's queue. Both parameters must be 0: the wake-up
    // carries no result, which is fetched with take_posted.
    while (PeekMessageW(&message, window, wake_message, wake_message, PM_REMOVE)) {
        EXPECT_EQ(0u, message.wParam);
        EXPECT_EQ(0, message.lParam);
        ++wake_ups;
    }
    return wake_ups;
}

// This process's open handles (Wine's handle count query answers 0): every value a handle
// can have here, tried.
int open_handles()
{
    int count = 0;
    DWORD flags = 0;
    // Windows handle values are multiples of 4, so 16383 probes cover everything below 0x10000; a
    // value that is not an open handle makes the call fail and adds 0.
    for (ULONG_PTR value = 4; value < 0x10000; value += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
    return count;
}

HWND make_window()
{
    return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

} // namespace

TEST(turnstile, counts_who_is_inside_and_tells_when_the_last_has_left)
{
    replay::turnstile gate;
    EXPECT_FALSE(replay::wait_checked(gate.entered_event(), 0));
    // This call also sets "stop", and nothing resets it; that is why stop_requested is true below.
    // It does not bar the two locks that follow.
    EXPECT_TRUE(gate.stop_and_wait(0)); // nobody inside
    gate.lock();
    gate.lock();
    EXPECT_TRUE(replay::wait_checked(gate.entered_event(), 0));
    EXPECT_TRUE(gate.stop_requested());
    gate.unlock();
    // Two entered and one left, so the count is 1, "empty" stays reset and the wait runs its full
    // 50 ms.
    EXPECT_FALSE(gate.stop_and_wait(50));
    gate.unlock();
    EXPECT_TRUE(gate.stop_and_wait(0));
}

TEST(background_worker, runs_tasks_in_order_one_at_a_time_and_logs_its_start_and_end)
{
    test_support::captured_log log;
    std::vector<std::string> done;
    {
        background_worker_win_msg worker;
        replay::checked_handle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        worker.queue_task(background_worker_win_msg::task_ptr(new recording_task(done, "first", gate)));
        worker.queue_task(background_worker_win_msg::task_ptr(new recording_task(done, "second")));
        // Time for the worker to take the first task and block on the gate; a worker that ran both
        // at once would have recorded "second" by now.
        Sleep(100);
        EXPECT_TRUE(done.empty()); // the second waits for the first
        SetEvent(gate);
        wait_until([&] { return done.size() == 2; });
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), done);
    // Looked up after the block above, as the worker's destructor is what ends the thread and
    // brings the "stopped" line.
    EXPECT_TRUE(log.has_line("[background] [worker00] started")) << log.dump();
    EXPECT_TRUE(log.has_line("[background] [worker00] stopped")) << log.dump();
}

TEST(background_worker, a_failing_task_is_logged_and_the_next_one_still_runs)
{
    test_support::captured_log log;
    std::vector<std::string> done;
    background_worker_win_msg worker;
    worker.queue_task(background_worker_win_msg::task_ptr(new recording_task(done, "bad", nullptr, true)));
    worker.queue_task(background_worker_win_msg::task_ptr(new recording_task(done, "good")));
    // Only "good" can bring the size to 1, as "bad" throws before it records; its arrival shows
    // the thread outlived the exception.
    wait_until([&] { return done.size() == 1; });
    EXPECT_EQ(std::vector<std::string>{"good"}, done);
    EXPECT_TRUE(log.has_line("processing failed exception: task bad failed")) << log.dump();
}

TEST(background_worker, ending_while_idle_stops_the_thread_at_once)
{
    test_support::captured_log log;
    const ULONGLONG start = GetTickCount64();
    {
        background_worker_win_msg worker;
    }
    EXPECT_LT(GetTickCount64() - start, 2000u);
    const auto lines = log.lines();
    ASSERT_EQ(2u, lines.size()) << log.dump();
    EXPECT_EQ("[background] [worker00] started", lines[0]);
    EXPECT_EQ("[background] [worker00] stopped", lines[1]);
}

TEST(background_worker, results_wait_in_the_window_mailbox_behind_one_wake_up)
{
    background_worker_win_msg worker;
    HWND window = make_window();
    ASSERT_NE(nullptr, window);
    // Has to come before the tasks are queued: results for a window that is not registered are
    // refused.
    worker.register_window(window);
    std::atomic<int> delivered{0};
    for (const char* text : {"a", "b", "c"})
        worker.queue_task(background_worker_win_msg::task_ptr(new posting_task(window, text, delivered)));
    wait_until([&] { return delivered == 3; });
    ASSERT_EQ(3, delivered);
    std::vector<std::string> received;
    // This thread has read no messages yet, so the wake-up for "a" is still pending when "b" and
    // "c" arrive and they add none.
    EXPECT_EQ(1, pump_wake_ups(window)); // three results, one pending wake-up
    for (auto& posted : worker.take_posted(window)) {
        EXPECT_EQ(wake_message, posted.message);
        EXPECT_EQ(42, posted.lparam);
        received.push_back(static_cast<text_payload*>(posted.data.get())->text);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), received);
    EXPECT_TRUE(worker.take_posted(window).empty());
    DestroyWindow(window);
}

TEST(background_worker, a_window_that_has_unregistered_or_cannot_be_woken_gets_nothing)
{
    const struct {
        const char* what;
        bool unregister;
        bool destroy;
    } cases[] = {{"unregistered", true, false}, {"destroyed", false, true}};
    for (const auto& c : cases) {
        background_worker_win_msg worker;
        HWND window = make_window();
        worker.register_window(window);
        if (c.unregister) worker.unregister_window(window);
        if (c.destroy) DestroyWindow(window);
        // Posted straight from the test's thread. The destroyed window is still registered, but
        // its wake-up cannot be posted, so the result must not stay in the mailbox either: nobody
        // would come for it.
        EXPECT_FALSE(worker.post_message(window, wake_message, std::make_unique<text_payload>("late"), 1))
            << c.what;
        EXPECT_EQ(0, pump_wake_ups(window)) << c.what;
        EXPECT_TRUE(worker.take_posted(window).empty()) << c.what;
        DestroyWindow(window);
    }
}

TEST(background_worker, leaves_no_handle_behind_after_each_life)
{
    {
        // The first life may open handles the process then keeps; they must be in the count before
        // the comparison starts.
        background_worker_win_msg warm_up;
    }
    const int before = open_handles();
    // Twenty lives make even one handle lost per life show as a difference of 20.
    for (int i = 0; i < 20; ++i) background_worker_win_msg worker;
    EXPECT_EQ(before, open_handles());
}
