// The notification-area icon in the test's own process: its record, the animation, the
// texts the shell keeps, failed shell calls, and the notifications of its window; the
// pictures the two tray programs carry for it.
#include "SystemTrayIcon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick_tray_icon.h"
#include "tests/support/captured_log.h"

namespace {

HICON system_icon(LPCWSTR id)
{
    return LoadIconW(nullptr, id);
}

// The icon drawn at the notification area's size over a white background, one value per
// pixel; empty when the program has no such icon.
std::vector<uint32_t> picture(HMODULE program, int id)
{
    const int size = 16;
    HICON icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    if (!icon) return {};
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(pixels, pixels + size * size);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyIcon(icon);
    return out;
}

size_t different_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) ++count;
    return count;
}

std::wstring own_folder()
{
    wchar_t path[MAX_PATH] = {};
    const std::wstring file(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return file.substr(0, file.rfind(L'\\') + 1);
}

void tick(const SystemTrayIcon& icon, UINT_PTR timer = SystemTrayIcon::animation_timer)
{
    SendMessageW(icon.handle(), WM_TIMER, timer, 0);
}

TEST(system_tray_icon, animates_one_frame_per_tick_until_a_picture_is_set)
{
    const HICON a = system_icon(IDI_APPLICATION), b = system_icon(IDI_WARNING), c = system_icon(IDI_ERROR),
                still = system_icon(IDI_INFORMATION);
    SystemTrayIcon icon(L"animated");
    ASSERT_TRUE(icon.show());
    ASSERT_TRUE(icon.animate({a, b, c}, 500));
    std::vector<HICON> shown{icon.icon()};
    for (int i = 0; i < 3; ++i) {
        tick(icon);
        shown.push_back(icon.icon());
    }
    EXPECT_EQ((std::vector<HICON>{a, b, c, a}), shown);
    tick(icon, 7); // not the animation's timer
    EXPECT_EQ(a, icon.icon());

    ASSERT_TRUE(icon.setIcon(still));
    tick(icon);
    EXPECT_EQ(still, icon.icon());
    EXPECT_FALSE(KillTimer(icon.handle(), SystemTrayIcon::animation_timer))
        << "the animation's timer still runs";

    // An empty list stops a running animation and leaves the picture.
    ASSERT_TRUE(icon.animate({b, c}, 500));
    EXPECT_FALSE(icon.animate({}, 500));
    tick(icon);
    EXPECT_EQ(b, icon.icon());
    EXPECT_FALSE(KillTimer(icon.handle(), SystemTrayIcon::animation_timer));
    EXPECT_TRUE(icon.hide());
}

TEST(system_tray_icon, keeps_as_much_of_each_text_as_the_shell_does_and_logs_the_balloon)
{
    test_support::captured_log log;
    SystemTrayIcon icon(std::wstring(200, L'a'));
    EXPECT_EQ(std::wstring(127, L'a'), icon.tip());
    // Hidden: only the record changes, and that succeeds.
    EXPECT_TRUE(icon.changeTip(std::wstring(150, L'b')));
    EXPECT_EQ(std::wstring(127, L'b'), icon.tip());
    EXPECT_TRUE(icon.setIcon(system_icon(IDI_WARNING)));
    EXPECT_EQ(system_icon(IDI_WARNING), icon.icon());
    EXPECT_FALSE(log.has_line_containing("Shell_NotifyIcon")) << log.dump();

    ASSERT_TRUE(icon.show());
    EXPECT_TRUE(icon.visible());
    const std::wstring text = L"two\nlines " + std::wstring(300, L'x');
    EXPECT_TRUE(icon.showBalloonTip(std::wstring(100, L't'), text, 10000, NIIF_INFO));
    EXPECT_TRUE(
        log.has_line("Balloon: [" + std::string(63, 't') + "] [two\\nlines " + std::string(117, 'x') + "]"))
        << log.dump();
    // The balloon leaves the icon's own picture and tip.
    EXPECT_EQ(std::wstring(127, L'b'), icon.tip());
    EXPECT_EQ(system_icon(IDI_WARNING), icon.icon());
    EXPECT_TRUE(icon.hide());
    EXPECT_FALSE(icon.visible());
}

TEST(system_tray_icon, a_failed_shell_call_is_logged_and_leaves_the_record_as_it_was)
{
    test_support::captured_log log;
    SystemTrayIcon icon(L"before");
    ASSERT_TRUE(icon.show());
    ASSERT_TRUE(icon.setIcon(system_icon(IDI_APPLICATION)));
    // Gone from the shell behind the icon's back, as when the shell restarts.
    NOTIFYICONDATAW removed = {};
    removed.cbSize = sizeof(removed);
    removed.hWnd = icon.handle();
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &removed));

    // What the shell was given already is not sent again (a refresh of an unchanged
    // state costs no call to the shell), so only a change finds the icon gone.
    EXPECT_TRUE(icon.setIcon(system_icon(IDI_APPLICATION)));
    EXPECT_TRUE(icon.changeTip(L"before"));
    EXPECT_FALSE(log.has_line_containing("Shell_NotifyIcon returned false")) << log.dump();
    EXPECT_FALSE(icon.setIcon(system_icon(IDI_ERROR)));
    EXPECT_EQ(system_icon(IDI_APPLICATION), icon.icon());
    EXPECT_FALSE(icon.changeTip(L"after"));
    EXPECT_EQ(L"before", icon.tip());
    EXPECT_FALSE(icon.showBalloonTip(L"title", L"text", 10000, NIIF_WARNING));
    EXPECT_FALSE(icon.hide());
    EXPECT_TRUE(icon.visible());
    for (const char* operation :
         {"SystemTrayIcon::setIcon", "changeTip", "showBalloonTip", "SystemTrayIcon::hide"})
        EXPECT_TRUE(log.has_line(
            std::string(operation) +
            ": Shell_NotifyIcon returned false. Error description logged below might be inaccurate."))
            << operation << "\n"
            << log.dump();

    // Added again; a second add of the same icon fails and changes nothing.
    ASSERT_TRUE(icon.show());
    EXPECT_FALSE(icon.show());
    EXPECT_TRUE(log.has_line("SystemTrayIcon::show: Shell_NotifyIcon returned false. Error description "
                             "logged below might be inaccurate."));
    EXPECT_TRUE(icon.visible());
    EXPECT_TRUE(icon.hide());
}

class counting_handler : public tray_handler {
public:
    void on_tray_right_click() override { ++right_clicks; }
    void on_tray_click() override
    {
        ++clicks;
        if (throw_on_click) throw std::runtime_error("click failed");
    }
    void on_balloon_click() override { ++balloon_clicks; }
    void on_balloon_timeout() override { ++balloon_timeouts; }

    int right_clicks = 0, clicks = 0, balloon_clicks = 0, balloon_timeouts = 0;
    bool throw_on_click = false;
};

TEST(tarnwick_tray_icon, reports_four_of_the_shell_notifications_to_its_handler)
{
    test_support::captured_log log;
    counting_handler handler;
    tarnwick_tray_icon icon(&handler);
    EXPECT_EQ(L"", icon.tip());
    struct notification {
        LPARAM mouse;
        int right_clicks, clicks, balloon_clicks, balloon_timeouts;
    };
    const notification cases[] = {
        {WM_RBUTTONUP, 1, 0, 0, 0},         {WM_LBUTTONDOWN, 0, 1, 0, 0},
        {NIN_BALLOONUSERCLICK, 0, 0, 1, 0}, {NIN_BALLOONTIMEOUT, 0, 0, 0, 1},
        {WM_RBUTTONDOWN, 0, 0, 0, 0},       {WM_RBUTTONDBLCLK, 0, 0, 0, 0},
        {WM_LBUTTONUP, 0, 0, 0, 0},         {WM_LBUTTONDBLCLK, 0, 0, 0, 0},
        {WM_MOUSEMOVE, 0, 0, 0, 0},         {0x999, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        handler = counting_handler();
        SendMessageW(icon.handle(), SystemTrayIcon::callback_message, 0, c.mouse);
        EXPECT_EQ(c.right_clicks, handler.right_clicks) << std::hex << c.mouse;
        EXPECT_EQ(c.clicks, handler.clicks) << std::hex << c.mouse;
        EXPECT_EQ(c.balloon_clicks, handler.balloon_clicks) << std::hex << c.mouse;
        EXPECT_EQ(c.balloon_timeouts, handler.balloon_timeouts) << std::hex << c.mouse;
    }

    // What a handler throws stays in the icon's window procedure.
    handler.throw_on_click = true;
    SendMessageW(icon.handle(), SystemTrayIcon::callback_message, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(log.has_line_containing("SystemTrayIcon: exception: click failed")) << log.dump();
    handler.throw_on_click = false;
    SendMessageW(icon.handle(), SystemTrayIcon::callback_message, 0, WM_LBUTTONDOWN);
    EXPECT_EQ(2, handler.clicks);
}

// What the icon shows: protected (107), not protecting (130: no engine, and one of the two
// frames while protection is off) and scanning (129), each edition in pictures of its own.
// A user tells the states and the editions apart by the pictures alone.
TEST(tray_program_icons, each_state_of_each_edition_has_a_picture_of_its_own)
{
    struct shown {
        std::string name;
        std::vector<uint32_t> pixels;
    };
    std::vector<shown> pictures;
    for (const wchar_t* program : {L"cnproTray.exe", L"ksproTray.exe"}) {
        const std::wstring path = own_folder() + L"..\\" + program;
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module) << "cannot read " << std::string(path.begin(), path.end());
        for (int id : {107, 130, 129}) {
            const std::string name =
                std::string(program, program + wcslen(program)) + " " + std::to_string(id);
            std::vector<uint32_t> pixels = picture(module, id);
            ASSERT_EQ(256u, pixels.size()) << name << " has no icon";
            EXPECT_GT(different_pixels(pixels, std::vector<uint32_t>(256, 0xFFFFFF)), 100u)
                << name << " is blank";
            pictures.push_back(shown{name, pixels});
        }
        FreeLibrary(module);
    }
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_GT(different_pixels(pictures[a].pixels, pictures[b].pixels), 24u)
                << pictures[a].name << " looks like " << pictures[b].name;
}

} // namespace
