// The notification library stand-in as the tray meets it: a call returns at once, the
// HTML shows in a topmost window near the bottom right of the work area with its
// resources read from the folder given, the window closes after the given seconds, and
// every call is traced; a scripted failure shows nothing.
#include "Notification/notification_api.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "client/qlhtml_test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "window_driver.h"

namespace {

const wchar_t window_class[] = L"NotificationWindowClass";

class notification_test : public ::testing::Test {
protected:
    // The failure variable is cleared as well, since a value inherited from outside would make
    // every call return 0. The style sheet has to be on disk before a test shows HTML that links
    // to it.
    void SetUp() override
    {
        trace_ = folder_.file(L"trace.txt");
        SetEnvironmentVariableW(L"NOTIFICATION_TRACE", trace_.c_str());
        SetEnvironmentVariableW(L"NOTIFICATION_FAIL", nullptr);
        test_support::write_all(folder_.file(L"note.css"), "#hidden { display: none }\n");
    }
    void TearDown() override { SetEnvironmentVariableW(L"NOTIFICATION_TRACE", nullptr); }

    test_support::temp_folder folder_;
    std::wstring trace_;
};

// Looks every 50 ms, with the pause in the loop's own step, so a timeout of 10000 allows 200
// looks. Only the pauses are counted, not the time the checks take.
bool gone(HWND window, DWORD timeout_ms)
{
    for (DWORD waited = 0; waited < timeout_ms; waited += 50, Sleep(50))
        if (!IsWindow(window)) return true;
    return false;
}

} // namespace

TEST_F(notification_test, shows_the_html_near_the_corner_and_closes_after_its_seconds)
{
    // The style sheet is linked by a bare file name, so it can be found only through the folder
    // passed with the HTML.
    const std::wstring html =
        L"<html><head><link rel=\"stylesheet\" href=\"note.css\"></head><body>"
        L"<p id=\"message\">This is a test message.</p><p id=\"hidden\">x</p></body></html>";
    const DWORD before = GetTickCount();
    EXPECT_NE(0, show_html_notification(html.c_str(), folder_.path().c_str(), L"", 2));
    // Unsigned subtraction stays right even if the tick count wraps between the two readings. The
    // limit is half the two seconds of display, so a call that waited for the window to close
    // would fail.
    EXPECT_LT(GetTickCount() - before, 1000u) << "returns at once";

    // The window is created on the library's own thread and may not exist yet when the call
    // returns.
    HWND window = window_driver::wait_for_window(window_class, GetCurrentProcessId(), 10000);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT work = {}, frame = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &frame);
    // The right and bottom edges must stay inside the work area while the left and top edges lie
    // past its middle. For a work area of 1920 by 1040 at the origin, that means left above 960
    // and top above 520.
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    EXPECT_GT(frame.left, (work.left + work.right) / 2);
    EXPECT_GT(frame.top, (work.top + work.bottom) / 2);

    const auto elements = qlhtml_test::snapshot(window);
    const auto* message = qlhtml_test::find_by_id(elements, L"message");
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(L"This is a test message.", message->text);
    // The element must be present yet invisible. Only note.css hides it, so this fails if the
    // sheet was not loaded.
    const auto* hidden = qlhtml_test::find_by_id(elements, L"hidden");
    ASSERT_NE(nullptr, hidden);
    EXPECT_FALSE(hidden->visible) << "the style sheet comes from the folder";

    EXPECT_TRUE(gone(window, 10000)) << "closed after its seconds";
    const std::string trace = test_support::read_shared(trace_);
    // The searched text stops before the first attribute because quotes inside the HTML are
    // escaped in the trace.
    EXPECT_NE(std::string::npos, trace.find("show_html_notification(html=\"<html><head>")) << trace;
    EXPECT_NE(std::string::npos, trace.find("\", text=\"\", seconds=2) = 1")) << trace;
}

TEST_F(notification_test, a_scripted_failure_shows_nothing_and_is_traced)
{
    SetEnvironmentVariableW(L"NOTIFICATION_FAIL", L"1");
    EXPECT_EQ(0, show_html_notification(L"<p>x</p>", L"C:\\nowhere", L"t", 5));
    // The variable is read during the call, so it can be removed as soon as the call returns.
    SetEnvironmentVariableW(L"NOTIFICATION_FAIL", nullptr);
    // A window would come from another thread, so its absence means something only after it has
    // had time to appear.
    Sleep(500);
    EXPECT_EQ(nullptr, window_driver::find_window(window_class, GetCurrentProcessId()));
    // The trace doubles each backslash, and the C++ literal doubles them again, hence four for the
    // one in the folder.
    EXPECT_NE(std::string::npos,
              test_support::read_shared(trace_).find("show_html_notification(html=\"<p>x</p>\", "
                                                     "folder=\"C:\\\\nowhere\", text=\"t\", seconds=5) = 0"));
}
