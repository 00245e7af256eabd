// The pop-up base: a page of the "html" folder beside the program, its window style and
// icon, the client area fitted to the content and centred, and closing that only hides.
#include "html_popup.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "shell_utilities.h"
#include "tests/support/captured_log.h"
#include "tests/support/file_contents.h"

namespace {

// Builds an html_popup inside the test process from a page written by SetUp, then checks the
// window with Win32 calls and the page through a snapshot. The page is one block of fixed size
// without margins, so the expected client area is exact. Showing needs messages to be dispatched,
// so pump_for follows each show() before anything is checked.
const wchar_t page_name[] = L"html_popup_test.html";

class html_popup_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring folder = program_folder() + L"\\html";
        // The result is ignored because the folder may be there from an earlier test, which is
        // just as good.
        CreateDirectoryW(folder.c_str(), nullptr);
        test_support::write_all(folder + L"\\" + page_name,
                                "<html><body style=\"margin:0\"><div id=\"content\" style=\"width:420px;"
                                "height:180px;background:#dde\">Alert</div></body></html>");
    }
};

void pump_for(DWORD ms)
{
    const DWORD start = GetTickCount();
    MSG message;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 gives 32 ms.
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

} // namespace

TEST_F(html_popup_test, fits_the_content_centres_and_hides_on_close)
{
    html_popup popup(page_name, L"html popup test class");
    HWND window = popup.handle();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window)) << "built hidden";
    // Apart from the two masked bits the style must match exactly, so an added sizing border would
    // fail here.
    EXPECT_EQ(static_cast<LONG_PTR>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE | WS_CLIPSIBLINGS));
    // The system adds the edge of a captioned window itself.
    EXPECT_EQ(0, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_WINDOWEDGE));
    EXPECT_NE(0, SendMessageW(window, WM_GETICON, ICON_SMALL, 0));

    popup.show();
    pump_for(200);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client = {}, frame = {}, desktop = {};
    GetClientRect(window, &client);
    // The block's own width and height: the fit concerns the client area, and the frame comes on
    // top.
    EXPECT_EQ(420, client.right - client.left);
    EXPECT_EQ(180, client.bottom - client.top);
    GetWindowRect(window, &frame);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // The desktop window starts at 0,0, so its right and bottom serve as width and height. A frame
    // 426 wide on a 1920 desktop belongs at (1920 - 426) / 2 = 747.
    EXPECT_EQ((desktop.right - (frame.right - frame.left)) / 2, frame.left);
    EXPECT_EQ((desktop.bottom - (frame.bottom - frame.top)) / 2, frame.top);

    // SendMessageW returns after the window has handled the close, so no pumping is needed before
    // the checks.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window)) << "closing only hides";
    EXPECT_FALSE(IsWindowVisible(window));
    popup.show();
    pump_for(200);
    EXPECT_TRUE(IsWindowVisible(window));
    const auto* content = qlhtml_test::find_by_id(qlhtml_test::snapshot(window), L"content");
    ASSERT_NE(nullptr, content);
    // Read after the second show(), so the page must have outlived the hiding.
    EXPECT_EQ(L"Alert", content->text);
}

TEST_F(html_popup_test, a_missing_page_fails_the_construction)
{
    test_support::captured_log log;
    // The constructor has to throw, so a caller never holds a popup without a page.
    EXPECT_THROW(html_popup(L"no_such_page.html", L"html popup missing class"), std::exception);
}
