// The event-log sink. Wine's event log prints each reported line on the standard error
// of the process: error entries on its "err" channel, information entries on its
// "trace" channel. run_installed collects that output for the test (wine_stderr).
#include "Toolkit/system_event_log.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"

namespace {

TEST_CHILD(report_lines)
{
    Toolkit::system_event_log sink(L"NorvikAntiVirus");
    (void)args;
    sink.write(3, "2015/03/02 09:05:07 !  ", "an error line");
    sink.write(0, "2015/03/02 09:05:07 #  ", "an information line");
    sink.write(1, "2015/03/02 09:05:07    ", "a detail line");
    sink.write(3, "", "caf\xC3\xA9");
    return 0;
}

class system_event_log_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test_support::child_process reporter("report_lines");
        ASSERT_EQ(0, reporter.wait());
        events_ = tray_test::wine_stderr();
    }
    static std::string events_;
};

std::string system_event_log_test::events_;

TEST_F(system_event_log_test, error_level_lines_are_error_entries_and_others_information_entries)
{
    EXPECT_NE(std::string::npos,
              events_.find("err:eventlog:ReportEventW L\"2015/03/02 09:05:07 !  an error line\""))
        << events_;
    EXPECT_NE(std::string::npos,
              events_.find("trace:eventlog:ReportEventW L\"2015/03/02 09:05:07 #  an information line\""))
        << events_;
    EXPECT_NE(std::string::npos,
              events_.find("trace:eventlog:ReportEventW L\"2015/03/02 09:05:07    a detail line\""))
        << events_;
    EXPECT_EQ(std::string::npos, events_.find("err:eventlog:ReportEventW L\"2015/03/02 09:05:07 #"))
        << events_;
}

TEST_F(system_event_log_test, keeps_characters_beyond_ascii)
{
    // Wine writes a character beyond ASCII as its UTF-16 code in hexadecimal.
    EXPECT_NE(std::string::npos, events_.find("err:eventlog:ReportEventW L\"caf\\00e9\"")) << events_;
}

} // namespace
