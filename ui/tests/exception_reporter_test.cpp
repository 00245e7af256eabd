// The library's reporter of caught exceptions: one error line per kind of exception.
#include "kst/exception_reporter.h"

#include <windows.h>

#include <comdef.h>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "replay/exception.h"

namespace {

// Runs kst::report_exception inside a catch-all handler while the thrown exception is still
// current, so the reporter gets only a context string and must work out the kind itself. The tests
// compare the captured log line with that context as its start.
std::string reported(const std::function<void()>& thrower)
{
    test_support::captured_log log;
    try {
        thrower();
    } catch (...) {
        kst::report_exception("create_application");
    }
    const auto lines = log.lines();
    // A count other than one gives a text such as "<2 lines>" followed by the log, so the
    // comparison fails and shows what was written.
    return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>\n" + log.dump();
}

} // namespace

TEST(exception_reporter, writes_the_context_and_what_kind_of_exception_it_was)
{
    // The wide U+00E4 must arrive as the UTF-8 bytes C3 A4.
    EXPECT_EQ("create_application: exception: [settings file \xC3\xA4 is missing]",
              reported([] { throw replay::exception_w(L"settings file %s is missing", L"\u00e4"); }));
    EXPECT_EQ("create_application: exception: plain text",
              reported([] { throw std::runtime_error("plain text"); }));
    EXPECT_EQ("create_application: exception: [narrow]", reported([] { throw replay::exception("narrow"); }));
    EXPECT_EQ("create_application: unhandled exception", reported([] { throw 42; }));
}

TEST(exception_reporter, gives_a_com_error_its_message_and_code)
{
    // E_POINTER is 0x80004003; the message before the code is not compared.
    const std::string line = reported([] { throw _com_error(E_POINTER); });
    EXPECT_EQ(0u, line.find("create_application: _com_error: ")) << line;
    EXPECT_NE(std::string::npos, line.find(" (0x80004003)")) << line;
}

TEST(exception_reporter, outside_a_catch_block_reports_an_unknown_exception)
{
    test_support::captured_log log;
    kst::report_exception("shutdown_application");
    EXPECT_EQ((std::vector<std::string>{"shutdown_application: unhandled exception"}), log.lines());
}
