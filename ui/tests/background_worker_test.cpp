// The background worker with commands of the test's own and the library's commands, in
// this test's process on settings of its own names (suite.cfg names a service endpoint
// that nobody serves).
#include "kst/background_worker.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kst/bw_message.h"
#include "kst/commands/background_commands.h"
#include "tests/support/captured_log.h"
#include "tests/support/own_settings.h"

namespace {

using kst::background_worker;

// What ran, in order: commands and the view's messages alike.
class journal {
public:
    // Called on the worker's thread while the test's thread may be reading, hence the lock.
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
    }
    // Returns a copy made under the lock, so a test can compare or print it while the worker goes
    // on adding.
    std::vector<std::string> entries() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }
    // Polls until there are `count` entries.
    bool wait_for(size_t count, DWORD timeout_ms = 30000) const
    {
        // Each look takes a fresh copy, and the lock is free during the sleep, so the worker can
        // add. More entries than asked for also end the wait with true, which is why the tests
        // compare the whole list afterwards.
        for (const ULONGLONG start = GetTickCount64(); entries().size() < count;) {
            if (GetTickCount64() - start >= timeout_ms) return false;
            Sleep(10);
        }
        return true;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

// The main view's side: each message is handled at once, on the worker thread.
class recording_view : public kst::bw_message_consumer, public kst::bw_message_handler {
public:
    explicit recording_view(journal& runs) : runs_(runs) {}
    // Dispatching calls the matching handler below before this returns, so the messages land in
    // the journal in the order in which their commands ran.
    void take(kst::bw_message_ptr message) override { message->dispatch(*this); }
    void on_product_config_changed() override { runs_.add("product_config_changed"); }
    void on_start_scan(int kind, bool show, bool spare) override
    {
        // Flags are written as 1 or 0: kind 2, not shown, spare gives "start_scan 2 0 1".
        runs_.add("start_scan " + std::to_string(kind) + " " + std::to_string(show) + " " +
                  std::to_string(spare));
    }
    void on_language_changed(const std::wstring&) override { runs_.add("language_changed"); }
    void on_logs_collected(const std::wstring&, const std::wstring&) override { runs_.add("logs_collected"); }
    void on_quarantine_rows_sorted(const std::shared_ptr<kst::sorted_quarantine_rows>&) override
    {
        runs_.add("quarantine_rows_sorted");
    }
    void on_white_list_sorted() override { runs_.add("white_list_sorted"); }
    void on_start_update_definitions(bool spare, int delay, bool show, bool scan_after) override
    {
        // The fields follow the handler's parameters: spare, delay, show, scan_after. The first
        // test's update with true, 0, true, false reads "start_update_definitions 1 0 1 0".
        runs_.add("start_update_definitions " + std::to_string(spare) + " " + std::to_string(delay) + " " +
                  std::to_string(show) + " " + std::to_string(scan_after));
    }

private:
    journal& runs_;
};

// A command that writes its own name to the journal when it runs. The journal and both events are
// borrowed: they must outlive the command, and it closes neither event.
class noted_command : public background_worker::command {
public:
    noted_command(journal& runs, std::wstring name, bool unique, HANDLE started = nullptr,
                  HANDLE release = nullptr)
        : runs_(runs), name_(std::move(name)), unique_(unique), started_(started), release_(release)
    {}
    void run() override
    {
        // The order matters: the test learns that the command is running before it blocks, and the
        // name is noted only after the release, so the journal shows commands that finished.
        if (started_) SetEvent(started_);
        // The limit lets the thread end, after 30 seconds at most, when a failed assertion leaves
        // the test before it sets the event.
        if (release_) WaitForSingleObject(release_, 30000);
        // Narrows character by character, which is enough for the plain ASCII names used here.
        runs_.add(std::string(name_.begin(), name_.end()));
    }
    std::wstring name() const override { return name_; }
    bool is_unique() const override { return unique_; }

private:
    journal& runs_;
    const std::wstring name_;
    const bool unique_;
    const HANDLE started_;
    const HANDLE release_;
};

class background_worker_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_test::write_own_settings(L"\\pipe\\ui-test-no-service-" + std::to_wstring(GetCurrentProcessId()));
    }
    void TearDown() override
    {
        // The workers are locals of the test bodies and are destroyed before this runs, so no
        // command still waits on these handles.
        CloseHandle(started_);
        CloseHandle(release_);
    }

    background_worker::command_ptr noted(const wchar_t* name, bool unique)
    {
        return background_worker::command_ptr(new noted_command(runs_, name, unique));
    }
    // A command that runs until the test releases it.
    background_worker::command_ptr blocker()
    {
        // Not unique, and tied to both events: a test waits for started_, queues what it needs
        // behind the blocker, then sets release_.
        return background_worker::command_ptr(
            new noted_command(runs_, L"blocker", false, started_, release_));
    }
    background_worker::command_ptr scan(int kind, bool show, bool spare)
    {
        return background_worker::command_ptr(new kst::commands::start_scan(view_, kind, show, spare));
    }

    test_support::captured_log log_;
    journal runs_;
    recording_view view_{runs_}; // outlives every worker of the test
    // Both events are manual-reset and start unset. Once set they stay set, so a wait that begins
    // after the signal still succeeds.
    HANDLE started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

} // namespace

// Seven commands are queued and five run: the three load_tip commands collapse into one, which
// keeps the place of the first, ahead of both scans. The scans are not merged although they share
// a kind of command.
TEST_F(background_worker_test, unique_commands_waiting_together_run_once_and_the_others_in_order)
{
    background_worker worker;
    worker.queue().take(blocker());
    // From here on the worker is held inside the blocker, so everything queued below waits
    // together.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started_, 30000));
    worker.queue().take(noted(L"load_tip", true));
    worker.queue().take(scan(1, true, false));
    worker.queue().take(noted(L"load_tip", true));
    worker.queue().take(scan(2, false, true));
    worker.queue().take(noted(L"load_tip", true));
    worker.queue().take(
        background_worker::command_ptr(new kst::commands::update_definitions(view_, true, 0, true, false)));
    SetEvent(release_);

    ASSERT_TRUE(runs_.wait_for(5)) << ::testing::PrintToString(runs_.entries());
    Sleep(100); // time for a command that should not run
    EXPECT_EQ((std::vector<std::string>{"blocker", "load_tip", "start_scan 1 1 0", "start_scan 2 0 1",
                                        "start_update_definitions 1 0 1 0"}),
              runs_.entries());
    EXPECT_TRUE(log_.has_line("background_worker started")) << log_.dump();
}

TEST_F(background_worker_test, a_stop_lets_the_running_command_finish_and_drops_the_waiting_ones)
{
    {
        background_worker worker;
        worker.queue().take(blocker());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started_, 30000));
        worker.queue().take(noted(L"first waiting", false));
        worker.queue().take(scan(1, true, false));
        // The stop must come before the release: the other way round, the worker could pick up the
        // next command before it is told to stop.
        worker.stop();
        SetEvent(release_);
    } // waits for the thread
    // The worker's thread has ended, so nothing can be added any more and no polling is needed.
    EXPECT_EQ(std::vector<std::string>{"blocker"}, runs_.entries());
    EXPECT_TRUE(log_.has_line("background_worker terminated")) << log_.dump();
}

TEST_F(background_worker_test, a_failed_update_request_is_reported_and_later_commands_still_run)
{
    background_worker worker;
    // The library's real command, not the noted one of the same name: it leaves nothing in the
    // journal and fails because nobody serves the endpoint from SetUp.
    worker.queue().take(background_worker::command_ptr(new kst::commands::load_tip_command()));
    worker.queue().take(scan(1, true, false));
    // Commands run in order, so once the scan is noted the failed command before it is over and
    // its log line can be checked.
    ASSERT_TRUE(runs_.wait_for(1)) << log_.dump();
    EXPECT_EQ(std::vector<std::string>{"start_scan 1 1 0"}, runs_.entries());
    EXPECT_TRUE(
        log_.has_line("load_tip: : exception: [service::update::start: RPC failed, service is unreachable]"))
        << log_.dump();
}

TEST_F(background_worker_test, after_idle_wake_ups_a_queued_command_runs_and_a_stop_ends_the_worker)
{
    {
        background_worker worker;
        Sleep(3500); // past the worker's first wake-up without work
        worker.queue().take(noted(L"after idle", false));
        ASSERT_TRUE(runs_.wait_for(1)) << log_.dump();
        // Stopping only after the entry has appeared matters, since a stop drops commands that are
        // still waiting.
        worker.stop();
    } // waits for the thread
    EXPECT_EQ(std::vector<std::string>{"after idle"}, runs_.entries());
    EXPECT_TRUE(log_.has_line("background_worker terminated")) << log_.dump();
}
