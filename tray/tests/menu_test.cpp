// The pop-up menu in the test's own process: dense ids, commands reaching their
// call-backs, errors kept inside the menu, and the menu shown and driven by keyboard.
#include "win_menu/menu.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "replay/exception.h"
#include "tests/support/captured_log.h"
#include "window_driver.h"

namespace {

void command(const win_menu::menu& menu, int id)
{
    SendMessageW(menu.handle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

TEST(popup_menu, gives_each_item_its_position_and_sends_a_command_to_its_call_back)
{
    test_support::captured_log log;
    win_menu::menu menu;
    std::vector<int> called;
    EXPECT_EQ(0, menu.append(L"first", false, [&](int id) { called.push_back(id); }));
    EXPECT_EQ(1, menu.append_separator());
    EXPECT_EQ(2, menu.append(L"third", false, [&](int id) { called.push_back(100 + id); }));
    EXPECT_EQ(3, menu.append(L"broken", false, [](int) { throw replay::exception("broken call-back"); }));
    EXPECT_EQ(4, menu.append(L"greyed", true, [&](int id) { called.push_back(id); }));
    ASSERT_EQ(5, GetMenuItemCount(menu.menu_handle()));
    EXPECT_TRUE(GetMenuState(menu.menu_handle(), 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(menu.menu_handle(), 4, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu.menu_handle(), 2, MF_BYPOSITION) & (MF_GRAYED | MF_SEPARATOR));

    command(menu, 2);
    EXPECT_EQ(std::vector<int>{102}, called);
    command(menu, 5); // past the end
    command(menu, 0xFFFF);
    EXPECT_EQ(std::vector<int>{102}, called);

    // A call-back that throws, or the separator's empty one, is logged; the menu goes on.
    command(menu, 3);
    command(menu, 1);
    command(menu, 0);
    EXPECT_EQ((std::vector<int>{102, 0}), called);
    int logged = 0;
    for (const auto& line : log.lines()) logged += line.compare(0, 12, "popup menu: ") == 0;
    EXPECT_EQ(2, logged) << log.dump();
    EXPECT_TRUE(log.has_line_containing("broken call-back")) << log.dump();
}

TEST(popup_menu, shown_runs_until_an_item_is_chosen_and_then_calls_it)
{
    win_menu::menu menu;
    std::vector<int> called;
    menu.append(L"first", false, [&](int id) { called.push_back(id); });
    menu.append_separator();
    menu.append(L"third", false, [&](int id) { called.push_back(id); });

    // As a user would: down twice (the separator is skipped), then return.
    std::thread user([] {
        HWND shown = window_driver::wait_for_window(L"#32768", GetCurrentProcessId(), 30000);
        if (!shown) return;
        window_driver::post_message(shown, WM_KEYDOWN, VK_DOWN, 0);
        window_driver::post_message(shown, WM_KEYDOWN, VK_DOWN, 0);
        window_driver::post_message(shown, WM_KEYDOWN, VK_RETURN, 0);
    });
    menu.show(100, 100);
    user.join();
    // The choice arrives as a posted command.
    MSG message;
    for (int i = 0; i < 200 && called.empty(); ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    EXPECT_EQ(std::vector<int>{2}, called);
}

TEST(popup_menu, without_items_cannot_be_shown)
{
    win_menu::menu menu;
    try {
        menu.show(100, 100);
        FAIL() << "an empty menu was shown";
    } catch (const win_menu::menu_error& e) {
        EXPECT_EQ(std::wstring(L"Couldn't show menu"), e.message_w());
    }
}

} // namespace
