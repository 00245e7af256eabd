// The watch-service stop against the stand-in engine host.
#include "av/AvWatchServiceStopper.h"
#include "replay/log.h"

#include <gtest/gtest.h>

#include <mutex>

#include "engine/tests/support/engine_host.h"
#include "tests/support/engine_message_recorder.h"

using services_tests::lines_with;
using standins::engine::tests::engine_host;

namespace {

// Writes into the fixture's list under the fixture's lock, since log lines may come from engine
// call-back threads while the test reads.
class log_lines : public replay::log::listener {
public:
    explicit log_lines(std::vector<std::string>& lines, std::mutex& lock) : lines_(lines), lock_(lock) {}
    void write(int, const std::string&, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(text);
    }

private:
    std::vector<std::string>& lines_;
    std::mutex& lock_;
};

class watch_service_stopper : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptying the log first drops listeners left by other tests, so the list holds only what
        // this test causes.
        replay::shutdown_global_log();
        replay::add_global_log_listener(new log_lines(lines_, lock_));
    }
    // The listener holds references to `lines_` and `lock_`, so it must be gone before the
    // fixture's members are destroyed.
    void TearDown() override { replay::shutdown_global_log(); }

    // Looks for the text anywhere in a line, so a prefix or suffix added by the logger does no
    // harm.
    bool logged(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::mutex lock_;
    std::vector<std::string> lines_;
};

std::string text_of(const replay::exception_w& e)
{
    return services_tests::narrow(e.message_w());
}

} // namespace

TEST_F(watch_service_stopper, a_stop_reported_within_the_timeout_ends_normally)
{
    engine_host host;
    // 2500 ms lies below the timeout of 3 seconds passed to the stop, yet is long enough to show
    // that the call really waits.
    host.control({L"stop-watch-delay", L"2500"});
    const ULONGLONG start = GetTickCount64();
    EXPECT_NO_THROW(av::stop_av_watch_service(3));
    // The bound is 100 ms below the delay to allow for the coarse steps of GetTickCount64.
    EXPECT_GE(GetTickCount64() - start, 2400u);
    EXPECT_EQ(1u, lines_with(host.control({L"trace"}), L"DULM_stop_watch_service(").size());
    EXPECT_TRUE(logged("Received service's signal, leaving stop_av_watch_service"));
    EXPECT_TRUE(logged("Leaving ~AvWatchServiceStopper"));
}

TEST_F(watch_service_stopper, a_stop_never_reported_fails_once_the_timeout_has_passed)
{
    engine_host host;
    host.control({L"stop-watch-delay", L"never"});
    const ULONGLONG start = GetTickCount64();
    try {
        av::stop_av_watch_service(3);
        FAIL() << "the stop was never reported";
    } catch (const replay::exception_w& e) {
        // The text ends in a space, which the exact comparison needs.
        EXPECT_EQ("Service stop request was made, but the service did not go down within 3 seconds. ",
                  text_of(e));
    }
    const ULONGLONG took = GetTickCount64() - start;
    // The lower bound rules out giving up early, the wide upper one an endless wait, even on a
    // slow machine.
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 30000u);
    EXPECT_TRUE(logged("Leaving ~AvWatchServiceStopper")) << "the stopper is released on the way out";
}

TEST_F(watch_service_stopper, an_engine_reporting_only_bad_states_is_given_up_after_ten_seconds)
{
    engine_host host;
    host.control({L"fire", L"state", L"9"}); // kept: every new connection starts with it
    const ULONGLONG start = GetTickCount64();
    try {
        // The constructor makes the connection and throws by itself, so no stop has been requested
        // at that point.
        av::AvWatchServiceStopper stopper;
        FAIL() << "connected to an engine in a bad state";
    } catch (const replay::exception_w& e) {
        EXPECT_EQ("Can't stop watch service because connection to AV Engine can't be established",
                  text_of(e));
    }
    EXPECT_GE(GetTickCount64() - start, 9900u);
    EXPECT_TRUE(logged("AV Engine indicates that it's in av::bad state"));
    // Settings did arrive, so the connection worked and the bad state alone kept it from being
    // accepted.
    EXPECT_TRUE(logged("AvWatchServiceStopper: received settings"));
    // Giving up must leave the watch service alone: no stop call reaches the engine.
    EXPECT_TRUE(lines_with(host.control({L"trace"}), L"DULM_stop_watch_service(").empty());
}
