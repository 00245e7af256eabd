// Black-box tests of the tray's notification-area icon and its menu: the installed
// anti-virus tray with the stand-in engine, driven as the shell and a user drive it.
// The shell's notifications are posted to the icon's window (WM_USER+1 with the mouse
// message); menu entries are chosen with the keyboard, posted to the menu's "#32768"
// window; what the tray starts is recorded by the outside programs' recorder.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_virus;
using tray_test::tray_process;

constexpr DWORD long_wait = 60000;
constexpr LPARAM left_button_down = WM_LBUTTONDOWN;
constexpr LPARAM right_button_up = WM_RBUTTONUP;

// Entries of a connected tray's menu with no scan and no installer package, counted in
// presses of the down key (the separator is skipped).
constexpr int entry_open = 1;
constexpr int entry_update = 2;
constexpr int entry_protection = 3;
constexpr int entry_game_mode = 4;

const std::wstring launcher = L"\"C:\\Program Files (x86)\\NorvikAntiVirus\\Suite\\SuiteLauncher.exe\"";

class tray_icon_menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", recorded_path().c_str());
    }

    void TearDown() override
    {
        tray_.reset();
        tray_test::reset_user_state();
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", nullptr);
    }

    static const std::wstring& log() { return anti_virus().log_file; }
    std::wstring recorded_path() const { return records_.file(L"recorded.txt"); }

    // Starts the tray and waits until it has built everything.
    void start()
    {
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"");
        window_ = window_driver::wait_for_window(anti_virus().window_class, tray_->id(), long_wait);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
        ASSERT_TRUE(tray_test::wait_for_log_line(log(), "DBG. is_cnk=0")) << tray_test::log_dump(log());
        icon_ = window_driver::find_window(L"SystemTrayIconWindowClass", tray_->id());
        ASSERT_NE(nullptr, icon_);
    }

    void start_connected()
    {
        start();
        ASSERT_TRUE(tray_test::wait_for_log_line(
            log(), "Scanning service connection established, entering working mode"))
            << tray_test::log_dump(log());
    }

    void click(LPARAM mouse_message) { ASSERT_TRUE(tray_test::post_icon_notification(icon_, mouse_message)); }

    HWND wait_for_menu(DWORD timeout_ms = long_wait)
    {
        return tray_test::wait_for_menu(tray_->id(), timeout_ms);
    }

    // Opens the menu with a right click and chooses the entry `downs` presses down.
    void choose(int downs)
    {
        ASSERT_TRUE(tray_test::choose_menu_entry(icon_, tray_->id(), downs)) << tray_test::log_dump(log());
    }

    // Opens the menu and closes it without a choice.
    void open_and_dismiss() { choose(tray_test::no_entry); }

    static bool closed(HWND menu) { return tray_test::wait_until_menu_closed(menu); }

    // The command lines of the outside programs started so far.
    std::vector<std::string> recorded() const { return tray_test::recorded_lines(recorded_path()); }
    bool wait_for_recorded(size_t count) const
    {
        return tray_test::wait_for_recorded_lines(recorded_path(), count);
    }

    test_support::temp_folder records_;
    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
    HWND icon_ = nullptr;
};

TEST_F(tray_icon_menu, without_the_engine_the_icon_waits_and_the_menu_is_empty)
{
    engine_host engine(false); // named, never started
    start();
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log(), "Icon state: still 130, tip [Norvik Anti-Virus is waiting for the scanning service...]"))
        << tray_test::log_dump(log());

    // The menu is shown empty and closes without a word in the log.
    click(right_button_up);
    HWND menu = wait_for_menu();
    ASSERT_NE(nullptr, menu) << tray_test::log_dump(log());
    window_driver::post_message(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(closed(menu));
    // A left click queued behind it shows that the right click has been handled.
    click(left_button_down);
    ASSERT_TRUE(wait_for_recorded(1)) << tray_test::log_dump(log());
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "main_controller::on_tray_right_click"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(tray_->running());
}

TEST_F(tray_icon_menu, game_mode_turns_scheduled_scanning_off_and_gives_back_what_it_turned_off)
{
    engine_host engine;
    start_connected();
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log(), "Icon state: still 107, tip [Norvik Anti-Virus 7.5.149.2]"))
        << tray_test::log_dump(log());

    struct schedule_case {
        const wchar_t* enabled; // as the engine reports it before game mode
        const char* left;       // logged when game mode is left
    };
    const schedule_case cases[] = {
        {L"1", "Game mode is disabled, scheduled scanning is enabled again"},
        // The user had it off: leaving game mode must not turn it on.
        {L"0", "Game mode is disabled, scheduled scanning stays disabled"},
    };
    const std::string entered = "Game mode is enabled, disabling scheduled scanning";
    for (const auto& c : cases) {
        const std::string enabled = tray_test::utf8(c.enabled);
        SCOPED_TRACE("schedule enabled=" + enabled);
        engine.control({L"fire", L"schedule", std::wstring(L"enabled=") + c.enabled});
        ASSERT_TRUE(tray_test::wait_for_product_setting(
            anti_virus(), "<m_scheduled_scanning_enabled>" + enabled + "</m_scheduled_scanning_enabled>"));
        const size_t calls = tray_test::engine_calls(engine, "DULM_set_schedule_settings").size();
        const int entered_before = tray_test::count_log_lines(log(), entered);

        choose(entry_game_mode);
        ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_set_schedule_settings", calls + 1))
            << engine.trace_file_text();
        EXPECT_NE(std::string::npos,
                  tray_test::engine_calls(engine, "DULM_set_schedule_settings")[calls].find(", enabled=0,"));
        EXPECT_EQ(entered_before + 1, tray_test::count_log_lines(log(), entered))
            << tray_test::log_dump(log());
        EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>1</m_game_mode>"))
            << tray_test::product_settings(anti_virus());
        // The engine's echo reaches product.cfg.
        EXPECT_TRUE(tray_test::wait_for_product_setting(
            anti_virus(), "<m_scheduled_scanning_enabled>0</m_scheduled_scanning_enabled>"));

        const int left_before = tray_test::count_log_lines(log(), c.left);
        choose(entry_game_mode);
        ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_set_schedule_settings", calls + 2))
            << engine.trace_file_text();
        EXPECT_NE(std::string::npos,
                  tray_test::engine_calls(engine, "DULM_set_schedule_settings")[calls + 1].find(
                      ", enabled=" + enabled + ","));
        EXPECT_EQ(left_before + 1, tray_test::count_log_lines(log(), c.left)) << tray_test::log_dump(log());
        EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>0</m_game_mode>"))
            << tray_test::product_settings(anti_virus());
        EXPECT_TRUE(tray_test::wait_for_product_setting(
            anti_virus(), "<m_scheduled_scanning_enabled>" + enabled + "</m_scheduled_scanning_enabled>"));
    }
}

TEST_F(tray_icon_menu, game_mode_from_before_a_restart_turns_scheduled_scanning_on_when_left)
{
    test_support::temp_folder folder;
    test_support::write_all(folder.file(L"product.txt"), "m_game_mode = 1\n");
    ASSERT_EQ(0, tray_test::run_settings_tool(
                     {L"product", L"cnpro", L"--description", folder.file(L"product.txt")}));
    engine_host engine;
    start_connected();
    // The schedule is off, but not by this tray: leaving game mode turns it on.
    engine.control({L"fire", L"schedule", L"enabled=0"});
    ASSERT_TRUE(tray_test::wait_for_product_setting(
        anti_virus(), "<m_scheduled_scanning_enabled>0</m_scheduled_scanning_enabled>"));

    choose(entry_game_mode); // "Turn off game mode"
    ASSERT_TRUE(
        tray_test::wait_for_log_line(log(), "Game mode is disabled, scheduled scanning is enabled again"))
        << tray_test::log_dump(log());
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_set_schedule_settings", 1))
        << engine.trace_file_text();
    EXPECT_NE(std::string::npos,
              tray_test::engine_calls(engine, "DULM_set_schedule_settings")[0].find(", enabled=1,"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>0</m_game_mode>"));
}

TEST_F(tray_icon_menu, open_and_a_left_click_start_the_user_interface)
{
    engine_host engine;
    start_connected();
    choose(entry_open);
    ASSERT_TRUE(wait_for_recorded(1)) << tray_test::log_dump(log());
    EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO"), recorded()[0]);

    click(left_button_down);
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(), "Tray clicked: no installer found and there are no inserted devices that are being scanned. "
               "Opening UI."))
        << tray_test::log_dump(log());
    ASSERT_TRUE(wait_for_recorded(2));
    EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO"), recorded()[1]);

    // Without drives queued a balloon click starts nothing; the icon's other
    // notifications do nothing at all.
    for (LPARAM other : {LPARAM(NIN_BALLOONUSERCLICK), LPARAM(NIN_BALLOONTIMEOUT), LPARAM(WM_LBUTTONUP),
                         LPARAM(WM_RBUTTONDOWN), LPARAM(WM_MOUSEMOVE)})
        click(other);
    open_and_dismiss();
    Sleep(500);
    EXPECT_EQ(2u, recorded().size());
    EXPECT_EQ(0u, tray_test::engine_calls(engine, "DULM_start_scanning").size());
}

TEST_F(tray_icon_menu, with_protection_off_the_icon_blinks_and_the_menu_turns_it_on)
{
    engine_host engine;
    start_connected();
    engine.control({L"fire", L"protection", L"0"});
    ASSERT_TRUE(tray_test::sync_with_engine(engine, anti_virus())) << tray_test::log_dump(log());

    open_and_dismiss();
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log(),
        "Icon state: animated 130,107, tip [Real-time protection is off. Your computer is not protected.]"))
        << tray_test::log_dump(log());
    choose(entry_protection);
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_activate_protection", 1))
        << engine.trace_file_text();
    EXPECT_EQ(0u, tray_test::engine_calls(engine, "DULM_deactivate_protection").size());
}

// While a scan runs the menu begins with its cancel entry (and a separator); with
// protection on it offers to turn it off.
TEST_F(tray_icon_menu, the_menu_cancels_a_running_scan_and_turns_protection_off)
{
    engine_host engine;
    start_connected();
    engine.control({L"fire", L"running-scan", L"1", L"1", L"C:\\v\\a.com", L"detect_viruses=1"});
    // (The idle state that sync_with_engine fires would end the scan.)
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(), "Icon state: still 129, tip [Norvik Anti-Virus is scanning your computer...]"))
        << tray_test::log_dump(log());
    choose(1);
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_stop_scanning", 1))
        << engine.trace_file_text();

    engine.control({L"fire", L"running-scan", L"0", L"0", L"none", L"detect_viruses=0"});
    ASSERT_TRUE(tray_test::sync_with_engine(engine, anti_virus())) << tray_test::log_dump(log());
    choose(entry_protection);
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_deactivate_protection", 1))
        << engine.trace_file_text();
    EXPECT_EQ(0u, tray_test::engine_calls(engine, "DULM_activate_protection").size());
    EXPECT_EQ(1u, tray_test::engine_calls(engine, "DULM_stop_scanning").size());
}

TEST_F(tray_icon_menu, update_asks_the_user_interface_or_in_game_mode_updates_silently)
{
    engine_host engine;
    start_connected();
    choose(entry_update);
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(), "main_controller::on_menu_item_clicked: asking GUI to start update"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(
        tray_test::has_log_line(log(), "main_controller::on_menu_item_clicked: id is m_menu->entry.update"));
    EXPECT_TRUE(tray_test::has_log_line(log(), "Main window handle is 0"));
    ASSERT_TRUE(wait_for_recorded(1));
    EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO /update"), recorded()[0]);

    choose(entry_game_mode);
    ASSERT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>1</m_game_mode>"));
    choose(entry_update);
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(),
        "main_controller::on_menu_item_clicked: Game mode is on, main wnd absent, starting silent update"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_updating", 1))
        << engine.trace_file_text();
    EXPECT_EQ(1u, recorded().size());
}

TEST_F(tray_icon_menu, an_icon_removed_by_another_process_comes_back_when_the_task_bar_is_made_anew)
{
    engine_host engine;
    start_connected();
    NOTIFYICONDATAW removed = {};
    removed.cbSize = sizeof(removed);
    removed.hWnd = icon_;
    removed.uID = 0;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &removed));

    // The next change of the icon (protection turned off: a blinking icon and another
    // tip) fails, is logged, and the tray goes on.
    engine.control({L"fire", L"protection", L"0"});
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(
        log(), "SystemTrayIcon::setIcon: Shell_NotifyIcon returned false"))
        << tray_test::log_dump(log());
    EXPECT_EQ('!',
              tray_test::log_line_level(log(), "SystemTrayIcon::setIcon: Shell_NotifyIcon returned false. "
                                               "Error description logged below might be inaccurate."));
    EXPECT_TRUE(tray_test::has_log_line_starting(log(), "changeTip: Shell_NotifyIcon returned false"));

    const HWND old_icon = icon_;
    ASSERT_TRUE(window_driver::post_registered_message(window_, L"TaskbarCreated"));
    ASSERT_TRUE(window_driver::wait_until_gone(old_icon, long_wait));
    icon_ = window_driver::wait_for_window(L"SystemTrayIconWindowClass", tray_->id(), long_wait);
    ASSERT_NE(nullptr, icon_);
    EXPECT_NE(old_icon, icon_);
    const size_t before = tray_test::log_lines(log()).size();
    open_and_dismiss();
    choose(entry_open);
    ASSERT_TRUE(wait_for_recorded(1)) << tray_test::log_dump(log());
    // The new icon is the shell's again: changing it no longer fails.
    const auto lines = tray_test::log_lines(log());
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(std::string::npos, lines[i].find("Shell_NotifyIcon returned false")) << lines[i];
}

TEST_F(tray_icon_menu, what_arrives_while_the_menu_is_shown_leaves_the_shown_menu_and_icon_alive)
{
    engine_host engine;
    start_connected();
    // A second right click closes the shown menu instead of replacing it under its own loop.
    click(right_button_up);
    HWND menu = wait_for_menu();
    ASSERT_NE(nullptr, menu) << tray_test::log_dump(log());
    click(right_button_up);
    ASSERT_TRUE(closed(menu));

    // A new task bar while the menu is shown: the icon that opened it goes once it closes.
    click(right_button_up);
    menu = wait_for_menu();
    ASSERT_NE(nullptr, menu) << tray_test::log_dump(log());
    const HWND old_icon = icon_;
    ASSERT_TRUE(window_driver::post_registered_message(window_, L"TaskbarCreated"));
    // Both icons' windows exist until the menu closes.
    for (int i = 0;
         i < 1200 && window_driver::find_windows(L"SystemTrayIconWindowClass", tray_->id()).size() < 2; ++i)
        Sleep(50);
    ASSERT_EQ(2u, window_driver::find_windows(L"SystemTrayIconWindowClass", tray_->id()).size());
    EXPECT_TRUE(IsWindow(old_icon));
    ASSERT_TRUE(window_driver::post_message(menu, WM_KEYDOWN, VK_DOWN, 0));
    ASSERT_TRUE(window_driver::post_message(menu, WM_KEYDOWN, VK_RETURN, 0));
    ASSERT_TRUE(closed(menu));
    ASSERT_TRUE(window_driver::wait_until_gone(old_icon, long_wait));
    ASSERT_TRUE(wait_for_recorded(1)) << tray_test::log_dump(log());

    icon_ = window_driver::wait_for_window(L"SystemTrayIconWindowClass", tray_->id(), long_wait);
    ASSERT_NE(nullptr, icon_);
    choose(entry_open);
    ASSERT_TRUE(wait_for_recorded(2)) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_->running());
}

} // namespace
