// The pop-up menu in the test's own process: dense ids, the chosen item's call-back run
// by the menu's own loop, errors kept inside the menu, and nothing run by a WM_COMMAND
// that another process could post.
#include "win_menu/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "replay/exception.h"
#include "tests/support/captured_log.h"
#include "window_driver.h"

namespace {

// Shows the menu and, as a user would, presses down `downs` times (separators are
// skipped) and then return, or escape when `downs` is 0.
void show_and_choose(win_menu::menu& menu, int downs)
{
    std::thread user([downs] {
        HWND shown = window_driver::wait_for_window(L"#32768", GetCurrentProcessId(), 30000);
        if (!shown) return;
        for (int i = 0; i < downs; ++i) window_driver::post_message(shown, WM_KEYDOWN, VK_DOWN, 0);
        window_driver::post_message(shown, WM_KEYDOWN, downs ? VK_RETURN : VK_ESCAPE, 0);
    });
    menu.show(100, 100);
    user.join();
}

// Runs what waits in this thread's queue.
void pump()
{
    MSG message;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

class popup_menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        EXPECT_EQ(0, menu_.append(L"first", false, [this](int id) { called_.push_back(id); }));
        EXPECT_EQ(1, menu_.append_separator());
        EXPECT_EQ(2, menu_.append(L"third", false, [this](int id) { called_.push_back(100 + id); }));
        EXPECT_EQ(3,
                  menu_.append(L"broken", false, [](int) { throw replay::exception("broken call-back"); }));
        EXPECT_EQ(4, menu_.append(L"greyed", true, [this](int id) { called_.push_back(id); }));
    }

    int logged_errors() const
    {
        int count = 0;
        for (const auto& line : log_.lines()) count += line.compare(0, 12, "popup menu: ") == 0;
        return count;
    }

    test_support::captured_log log_;
    win_menu::menu menu_;
    std::vector<int> called_;
};

TEST_F(popup_menu, gives_each_item_its_position_and_shows_separators_and_greyed_items)
{
    ASSERT_EQ(5, GetMenuItemCount(menu_.menu_handle()));
    EXPECT_TRUE(GetMenuState(menu_.menu_handle(), 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(menu_.menu_handle(), 4, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu_.menu_handle(), 2, MF_BYPOSITION) & (MF_GRAYED | MF_SEPARATOR));
}

TEST_F(popup_menu, runs_the_chosen_item_before_show_returns_and_nothing_when_dismissed)
{
    struct choice {
        int downs;
        std::vector<int> called;
    };
    const choice choices[] = {
        {2, {102}}, // down twice: the separator is skipped
        {1, {0}},
        {0, {}}, // escape
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.downs);
        called_.clear();
        show_and_choose(menu_, c.downs);
        EXPECT_EQ(c.called, called_);
    }
    EXPECT_EQ(0, logged_errors()) << log_.dump();
}

TEST_F(popup_menu, logs_a_call_back_that_throws_and_goes_on)
{
    show_and_choose(menu_, 3);
    EXPECT_EQ(1, logged_errors()) << log_.dump();
    EXPECT_TRUE(log_.has_line_containing("broken call-back")) << log_.dump();
    show_and_choose(menu_, 1);
    EXPECT_EQ(std::vector<int>{0}, called_);
}

TEST_F(popup_menu, runs_nothing_for_a_command_sent_or_posted_to_its_window)
{
    // What another process can do to the window, before and after the menu was used.
    for (int round = 0; round < 2; ++round) {
        for (WPARAM command : {0, 1, 2, 3, 0xFFFF}) {
            SendMessageW(menu_.handle(), WM_COMMAND, command, 0);
            PostMessageW(menu_.handle(), WM_COMMAND, command, 0);
        }
        pump();
        EXPECT_TRUE(called_.empty());
        show_and_choose(menu_, 0);
    }
    EXPECT_EQ(0, logged_errors()) << log_.dump();
}

// Wine declines to show a menu without items; it is shown as an empty frame, as Windows
// shows it, until the user closes it. Nothing in it can be chosen, and items appended
// later keep their ids from 0.
TEST(popup_menu_without_items, is_shown_as_an_empty_frame_that_nothing_can_be_chosen_from)
{
    test_support::captured_log log;
    win_menu::menu menu;
    std::vector<int> called;
    RECT frame = {};
    std::atomic<bool> closed_by_user{false};
    std::thread user([&] {
        const ULONGLONG start = GetTickCount64();
        HWND shown = nullptr;
        while (GetTickCount64() - start < 30000) {
            shown = window_driver::find_window(L"#32768", GetCurrentProcessId());
            if (shown && IsWindowVisible(shown)) break;
            shown = nullptr;
            Sleep(10);
        }
        if (!shown) return;
        GetWindowRect(shown, &frame);
        window_driver::post_message(shown, WM_KEYDOWN, VK_DOWN, 0);
        window_driver::post_message(shown, WM_KEYDOWN, VK_RETURN, 0);
        closed_by_user = true;
        window_driver::post_message(shown, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_NO_THROW(menu.show(100, 100));
    const bool returned_after_closing = closed_by_user;
    user.join();
    EXPECT_TRUE(returned_after_closing);
    EXPECT_GT(frame.right - frame.left, 0);
    EXPECT_LT(frame.bottom - frame.top, 40);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
    EXPECT_EQ(0, GetMenuItemCount(menu.menu_handle()));

    EXPECT_EQ(0, menu.append(L"first", false, [&](int id) { called.push_back(id); }));
    show_and_choose(menu, 1);
    EXPECT_EQ(std::vector<int>{0}, called);
}

} // namespace
