// The notice listener against a stand-in service of its own, whose notice pipe this
// program's own suite.cfg names: what reaches the consumer, what is logged, and how the
// listener comes back after the service was away.
#include "service/update_listener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"
#include "config/config_storage.h"
#include "config/folders.h"
#include "config/suite_impl.h"
#include "replay/exception.h"
#include "service/tests/support/service_host.h"

namespace {

using standins::service::tests::private_names;
using standins::service::tests::service_host;

// Milliseconds. A wait that succeeds returns as soon as its condition holds, so only a failing
// test takes the full 30 seconds.
constexpr DWORD long_wait = 30000;

// Keeps each notice as a line of text, in the order they came.
class recording_consumer : public service::update_listener::consumer, private CommonUpdate::Observer {
public:
    // dispatch() calls back into one of the private on_... methods below while lock_ is held.
    // Those methods append without locking, and must not lock: std::mutex is not recursive.
    void take(CommonUpdate::notice_ptr notice) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        notice->dispatch(*this);
        changed_.notify_all();
        // The notice is recorded before the throw, so a refused one still counts in wait_for().
        // The flag is cleared first, which limits the refusal to one notice.
        if (throw_next_) {
            throw_next_ = false;
            throw replay::exception_w(L"consumer refused");
        }
    }

    // Waits until `count` notices came; all of them.
    std::vector<std::wstring> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate is tested before sleeping, so notices that came before the call count too.
        // On a timeout the shorter list is returned and the caller's comparison shows what is
        // missing.
        changed_.wait_for(guard, std::chrono::milliseconds(long_wait),
                          [&] { return notices_.size() >= count; });
        return notices_;
    }

    // Applies to the next notice that reaches take(); one the listener rejects itself does not use
    // it up.
    void throw_on_next()
    {
        std::lock_guard<std::mutex> guard(lock_);
        throw_next_ = true;
    }

private:
    void on_progress(const CommonUpdate::update_task& task, uint64_t downloaded, uint64_t total) override
    {
        notices_.push_back(L"Progress " + task.product + L" " + task.path + L" " +
                           std::to_wstring(downloaded) + L" of " + std::to_wstring(total));
    }
    void on_download_complete(const CommonUpdate::update_task& task, const std::wstring& local_path) override
    {
        notices_.push_back(L"DownloadComplete " + task.product + L" " + task.path + L" " + local_path);
    }
    // The idle notice below carries no Path, so only the product is recorded.
    void on_idle(const CommonUpdate::update_task& task) override
    {
        notices_.push_back(L"Idle " + task.product);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::wstring> notices_;
    bool throw_next_ = false;
};

const wchar_t* const progress = L"<Progress><Task><Product>CNPRO</Product><Path>Definitions</Path></Task>"
                                L"<Downloaded>5242880</Downloaded><Total>10485760</Total></Progress>";
const wchar_t* const download_complete =
    L"<DownloadComplete><Task><Product>CNPRO</Product><Path>Installer</Path></Task>"
    L"<LocalPath>C:\\Pkg\\setup.msi</LocalPath></DownloadComplete>";
const wchar_t* const idle = L"<Idle><Task><Product>CNPRO</Product></Task></Idle>";

class update_listener_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { config::init_module(GetModuleHandleW(nullptr)); }

    // Runs before the test body, so the pipe name is on disk before listen() creates a listener.
    void SetUp() override
    {
        config::suite_impl suite;
        suite.m_product_id = L"CNPRO";
        suite.m_update_end_point = names_.notice_pipe;
        config::save_file(config::suite_cfg_path(), suite);
    }

    // Assigning over a live listener would construct the new one before destroying the old,
    // leaving two on the same consumer for a moment. The test that listens twice resets listener_
    // in between.
    void listen() { listener_ = std::make_unique<service::update_listener>(L"CNPRO", &consumer_); }

    // Sends once the listener's connection is there.
    void send(const std::wstring& notice)
    {
        // A failed ASSERT here leaves only this helper; the test itself goes on and fails again at
        // its own checks.
        ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1)) << log_.dump();
        ASSERT_EQ(0u, service_.control({L"notice", L"CNPRO", notice}));
    }

    // Looks every 50 ms, with the default timeout 30000 / 50 = 600 times, for a line that another
    // thread writes at a time the test cannot know.
    bool wait_for_log_line(const std::string& text, DWORD timeout_ms = long_wait)
    {
        for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
            if (log_.has_line(text)) return true;
            Sleep(50);
        }
        return false;
    }

    size_t log_lines_starting(const std::string& start) const
    {
        size_t n = 0;
        // Compares only the first start.size() characters, so the varying rest of a line is
        // ignored; a line shorter than the prefix does not match.
        for (const auto& line : log_.lines()) n += line.compare(0, start.size(), start) == 0 ? 1 : 0;
        return n;
    }

    test_support::captured_log log_;
    const standins::service::tests::service_names names_ = private_names();
    // Built from names_, which must therefore be declared above it. Tests call start() themselves,
    // which lets one of them listen before the service is there.
    service_host service_{names_, false};
    recording_consumer consumer_;
    // Declared last so that it is destroyed first: the listener holds a pointer to consumer_,
    // which has to outlive it.
    std::unique_ptr<service::update_listener> listener_;
};

TEST_F(update_listener_test, sends_the_product_id_first_and_hands_notices_on_in_order_with_their_values)
{
    service_.start();
    listen();
    send(progress);
    send(download_complete);
    EXPECT_EQ((std::vector<std::wstring>{L"Progress CNPRO Definitions 5242880 of 10485760",
                                         L"DownloadComplete CNPRO Installer C:\\Pkg\\setup.msi"}),
              consumer_.wait_for(2));
    // The id goes out as one byte per character, hence 5 bytes for CNPRO. No client 2 means that
    // both notices came over a single connection.
    EXPECT_TRUE(service_.has_trace_line("notice client 1 first message (5 bytes): CNPRO"));
    EXPECT_FALSE(service_.has_trace_line("notice client 2 first message (5 bytes): CNPRO"));
}

TEST_F(update_listener_test, logs_and_skips_an_unknown_notice_an_over_long_message_and_a_consumer_error)
{
    service_.start();
    listen();
    send(L"<Finished/>");
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    // One byte over the limit of 5120, the smallest message that has to be skipped.
    ASSERT_EQ(0u, service_.control({L"raw", L"CNPRO", L"5121"}));
    // The two bad messages before this never reach the consumer, so the refusal falls on the idle
    // notice. The progress notice sent after it shows that the listener reads on, and once it has
    // arrived the three log lines are checked without polling.
    consumer_.throw_on_next();
    send(idle);
    send(progress);
    EXPECT_EQ((std::vector<std::wstring>{L"Idle CNPRO", L"Progress CNPRO Definitions 5242880 of 10485760"}),
              consumer_.wait_for(2))
        << log_.dump() << ::testing::PrintToString(service_.trace_lines());
    EXPECT_TRUE(log_.has_line("bad notice: [Bad input data, unknown tag: Finished]")) << log_.dump();
    EXPECT_TRUE(log_.has_line("bad notice: [message of 5121 bytes is longer than 5120 bytes, skipped]"));
    EXPECT_TRUE(log_.has_line("consumer error: [consumer refused]"));
}

TEST_F(update_listener_test, reconnects_after_the_service_closed_the_pipe_and_sends_the_product_id_again)
{
    service_.start();
    listen();
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    ASSERT_EQ(0u, service_.control({L"close-notices", L"1000"}));
    ASSERT_TRUE(wait_for_log_line("connected to update notification service")) << log_.dump();
    send(idle);
    EXPECT_EQ(std::vector<std::wstring>{L"Idle CNPRO"}, consumer_.wait_for(1));
    // The service numbers its clients, so client 2 is the listener's second connection, and the id
    // must again be its first message.
    EXPECT_TRUE(service_.has_trace_line("notice client 2 first message (5 bytes): CNPRO"));
    // The loss is logged exactly once. The sum that follows accepts either wording, since the
    // closed pipe may show when a read is begun or when it completes, but still requires one line
    // in all.
    EXPECT_EQ(1u, log_lines_starting("update notification service lost: ")) << log_.dump();
    // The status in hexadecimal, with its text.
    EXPECT_EQ(1u, log_lines_starting("update notification service lost: [failed to complete pipe read: 0x") +
                      log_lines_starting("update notification service lost: [failed to read from pipe: 0x"))
        << log_.dump();
}

TEST_F(update_listener_test, started_before_the_service_logs_the_failure_once_and_connects_when_it_comes)
{
    // The log is checked right after this without waiting, so the first attempt has to fail and be
    // logged before the constructor returns.
    listen();
    EXPECT_TRUE(
        log_.has_line("update listener Exception: [Failed to connect to update notification service]"))
        << log_.dump();
    // At least one attempt more goes by without the service.
    Sleep(6000);
    service_.start();
    send(idle);
    EXPECT_EQ(std::vector<std::wstring>{L"Idle CNPRO"}, consumer_.wait_for(1));
    // Still one line although further attempts failed during the sleep: repeated failures stay out
    // of the log.
    EXPECT_EQ(1u, log_lines_starting("update listener Exception: ")) << log_.dump();
    EXPECT_TRUE(log_.has_line("connected to update notification service"));
}

TEST_F(update_listener_test, ends_at_once_when_destroyed_while_reading_or_waiting_to_reconnect)
{
    service_.start();
    listen();
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    listener_.reset(); // a read is pending
    // The pipe was given up: the service sees its client go.
    EXPECT_TRUE(service_.wait_for_trace_line("notice client 1 closed"));

    // Without a service the second listener cannot connect, so its destruction meets the wait
    // between attempts instead of a pending read.
    service_.stop();
    listen();
    // Taken after listen(), so the time of the failed first attempt is not counted, only that of
    // the destruction.
    const ULONGLONG start = GetTickCount64();
    listener_.reset(); // waiting out the interval before the next attempt
    EXPECT_LT(GetTickCount64() - start, 4000u) << "the cancel event ends the wait";
    EXPECT_FALSE(log_.has_line("unhandled thread error")) << log_.dump();
}

} // namespace
