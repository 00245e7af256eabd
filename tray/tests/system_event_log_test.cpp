// The event-log sink. Wine's event log prints each reported line on standard error:
// error entries on its "err" channel, information entries on its "trace" channel.
#include "Toolkit/system_event_log.h"

#include <gtest/gtest.h>

#include "captured_process.h"
#include "child_process.h"

namespace {

TEST_CHILD(report_lines)
{
    (void)args;
    Toolkit::system_event_log sink(L"NorvikAntiVirus");
    sink.write(3, "2015/03/02 09:05:07 !  ", "an error line");
    sink.write(0, "2015/03/02 09:05:07 #  ", "an information line");
    sink.write(1, "2015/03/02 09:05:07    ", "a detail line");
    sink.write(3, "", "caf\xC3\xA9");
    return 0;
}

std::string run_reporter()
{
    const auto result = tray_test::run_captured(test_support::quote_argument(test_support::module_path()) +
                                                    L" --child report_lines",
                                                {{L"WINEDEBUG", L"err+eventlog,trace+eventlog"}}, 60000);
    EXPECT_EQ(0, result.exit_code) << result.output;
    return result.output;
}

TEST(system_event_log, error_level_lines_are_error_entries_and_others_information_entries)
{
    const std::string output = run_reporter();
    EXPECT_NE(std::string::npos,
              output.find("err:eventlog:ReportEventW L\"2015/03/02 09:05:07 !  an error line\""))
        << output;
    EXPECT_NE(std::string::npos,
              output.find("trace:eventlog:ReportEventW L\"2015/03/02 09:05:07 #  an information line\""))
        << output;
    EXPECT_NE(std::string::npos,
              output.find("trace:eventlog:ReportEventW L\"2015/03/02 09:05:07    a detail line\""))
        << output;
    EXPECT_EQ(std::string::npos, output.find("err:eventlog:ReportEventW L\"2015/03/02 09:05:07 #")) << output;
}

TEST(system_event_log, keeps_characters_beyond_ascii)
{
    // Wine writes a character beyond ASCII as its UTF-16 code in hexadecimal.
    const std::string output = run_reporter();
    EXPECT_NE(std::string::npos, output.find("err:eventlog:ReportEventW L\"caf\\x00e9\"")) << output;
}

} // namespace
