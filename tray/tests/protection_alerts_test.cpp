// Black-box tests of the installed trays' protection pop-up: threats that real-time
// protection reports (fired by the engine's control program, or found by the engine host
// in a watched folder), the pop-up's window and table read and clicked through the HTML
// engine's test channel, and the row menu's restore reaching the engine.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/qlhtml_test_client.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "tests/support/threat_table.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_spyware;
using tray_test::anti_virus;
using tray_test::tray_process;

// One minute in milliseconds, the same limit the polling loops below reach with 1200 rounds of 50
// ms.
constexpr DWORD long_wait = 60000;

// Polls for up to about a minute and tells whether the wanted state was seen. IsWindowVisible
// reports a destroyed window as not visible, so waiting for false also succeeds when the window is
// gone; a test that needs it hidden but alive has to check IsWindow as well.
bool wait_for_visibility(HWND window, bool visible)
{
    for (int i = 0; i < 1200; ++i) {
        if ((IsWindowVisible(window) != FALSE) == visible) return true;
        Sleep(50);
    }
    return false;
}

// Rereads the whole table each round and wants exactly `count` rows, so a table that goes past the
// number runs into the time limit and fails. Waiting for 0 returns at once if the table is already
// empty, so it proves a removal only when rows were seen before.
bool wait_for_rows(HWND popup, size_t count)
{
    for (int i = 0; i < 1200; ++i) {
        if (tray_test::threat_rows(popup).size() == count) return true;
        Sleep(50);
    }
    return false;
}

// Gives each test its own engine host, a freshly started anti-virus tray and the handle of that
// tray's pop-up. Tests fire engine messages through `fire`, which returns once the tray has caught
// up, and then read the pop-up, the log or the engine's trace.
class protection_alerts : public ::testing::Test {
protected:
    // The user state is reset before the tray starts, so that settings left by another test do not
    // shape its start. A failed assertion here keeps the test body from running, but TearDown
    // still runs.
    void SetUp() override
    {
        tray_test::reset_user_state();
        tray_ = start(anti_virus());
        popup_ = popup_of(anti_virus(), *tray_);
        ASSERT_NE(nullptr, popup_) << tray_test::log_dump(log());
    }

    // The tray object is released before the user state is reset. The engine host is a plain
    // member and lives until the fixture itself is destroyed, so it is still there while the tray
    // goes.
    void TearDown() override
    {
        tray_.reset();
        tray_test::reset_user_state();
    }

    static const std::wstring& log() { return anti_virus().log_file; }

    // Starts one edition's tray and waits for it to be up with the engine connected. The check is
    // an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value; the tray is therefore returned even after a failed start, and callers notice by
    // asserting on the pop-up handle.
    std::unique_ptr<tray_process> start(const tray_test::edition& e,
                                        const std::map<std::wstring, std::wstring>& environment = {})
    {
        auto tray = std::make_unique<tray_process>(e.program, L"", environment);
        EXPECT_NE(nullptr, tray_test::wait_until_started(*tray, e, true)) << tray_test::log_dump(e.log_file);
        return tray;
    }

    // The pop-up of the edition's tray, hidden until its first threat.
    static HWND popup_of(const tray_test::edition& e, const tray_process& tray)
    {
        return window_driver::wait_for_window(e.display_name + L" Active Protection Popup", tray.id(),
                                              long_wait);
    }

    // Fires each message and waits until the anti-virus tray (and `other`) handled them all.
    void fire(const std::vector<std::vector<std::wstring>>& messages,
              const tray_test::edition* other = nullptr)
    {
        // Taken by value because the command word is put in front: {"protection", "1"} goes to the
        // control program as "fire protection 1", and the caller's list stays as it was.
        for (auto words : messages) {
            words.insert(words.begin(), L"fire");
            engine_.control(words);
        }
        // Without this wait a check that nothing was shown could pass merely because the tray had
        // not got to the message yet. A failed assertion leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(tray_test::sync_with_engine(engine_, anti_virus())) << tray_test::log_dump(log());
        if (other) {
            ASSERT_TRUE(tray_test::sync_with_engine(engine_, *other)) << tray_test::log_dump(other->log_file);
        }
    }

    // Holds the notification traces of the test that runs both editions.
    test_support::temp_folder files_;
    // Declared before `tray_`, so it is constructed before SetUp starts the tray that connects to
    // it, and destroyed after the tray if TearDown did not release that.
    engine_host engine_;
    std::unique_ptr<tray_process> tray_;
    // A window of the process in `tray_`, not owned here. Whoever replaces `tray_` must look it up
    // again.
    HWND popup_ = nullptr;
};

// Follows the pop-up through a full round: hidden, shown by the first threat, filled by further
// ones, emptied and hidden by OK, and shown again by the next threat.
TEST_F(protection_alerts, each_threat_adds_a_row_to_the_topmost_centred_popup_until_ok_closes_it)
{
    EXPECT_FALSE(IsWindowVisible(popup_));
    fire({{L"realtime", L"C:\\v\\a.com", L"EICAR-Test-File", L"kind=1", L"action=0"}});
    ASSERT_TRUE(wait_for_visibility(popup_, true)) << tray_test::log_dump(log());
    EXPECT_EQ(L"Norvik Anti-Virus", window_driver::window_text(popup_));
    EXPECT_NE(0, GetWindowLongPtrW(popup_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT frame = {}, desktop = {};
    GetWindowRect(popup_, &frame);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Centred on the whole primary screen, not on the area the taskbar leaves free. The division
    // is in integers: a pop-up 601 wide on a screen of 1920 must start at 1319 / 2 = 659.
    EXPECT_EQ((desktop.right - (frame.right - frame.left)) / 2, frame.left);
    EXPECT_EQ((desktop.bottom - (frame.bottom - frame.top)) / 2, frame.top);

    auto rows = tray_test::threat_rows(popup_);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("option", rows[0].tag);
    EXPECT_EQ(L"contextmenu_stdlist", rows[0].row_class);
    EXPECT_EQ(L"C:\\v\\a.com", rows[0].path);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"EICAR-Test-File", L"C:\\v\\a.com", L"Virus", L"Moved to quarantine"}),
        rows[0].cells);
    EXPECT_EQ((std::vector<std::wstring>{L"col1", L"col2", L"col3", L"col4"}), rows[0].cell_classes);

    // The engine library passes kinds 2 and 3 and takes any other kind for a virus.
    fire({{L"realtime", L"C:\\v\\b.exe", L"Odd.Thing", L"kind=3", L"action=5"},
          {L"realtime", L"C:\\v\\c.exe", L"Odd.Other", L"kind=7", L"action=5"}});
    // New rows go to the end, so a.com stays at index 0 while b.exe and c.exe follow in the order
    // they were fired. Kind 7 comes out as "Virus", and action 5 reads "Skipped".
    ASSERT_TRUE(wait_for_rows(popup_, 3)) << tray_test::log_dump(log());
    rows = tray_test::threat_rows(popup_);
    EXPECT_EQ(L"C:\\v\\a.com", rows[0].path);
    EXPECT_EQ((std::vector<std::wstring>{L"Odd.Thing", L"C:\\v\\b.exe", L"Complex threat", L"Skipped"}),
              rows[1].cells);
    EXPECT_EQ((std::vector<std::wstring>{L"Odd.Other", L"C:\\v\\c.exe", L"Virus", L"Skipped"}),
              rows[2].cells);

    ASSERT_TRUE(qlhtml_test::click(popup_, L"#ok-button"));
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), "BTN: ok-button")) << tray_test::log_dump(log());
    EXPECT_TRUE(wait_for_visibility(popup_, false));
    // OK hides the window and empties its table but does not destroy it, so the same handle serves
    // the next threat.
    EXPECT_TRUE(IsWindow(popup_));
    EXPECT_TRUE(tray_test::threat_rows(popup_).empty());

    // Only d.com may be listed afterwards: the three rows from before OK must not come back with
    // the window.
    fire({{L"realtime", L"C:\\v\\d.com", L"EICAR-Test-File"}});
    ASSERT_TRUE(wait_for_visibility(popup_, true));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\v\\d.com"}), tray_test::threat_paths(popup_));
}

TEST_F(protection_alerts, game_mode_and_automatic_quarantine_only_log_the_threat)
{
    const char* settings[] = {"m_game_mode = 1\n", "m_auto_quarantine = 1\n"};
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, setting));
        const std::string line = "infection found: virus, name: EICAR-Test-File, object: C:\\v\\a.com";
        // Both rounds log the same line into the same log, so each compares with the count it
        // started from instead of a fixed number.
        const int before = tray_test::count_log_lines(log(), line);
        fire({{L"realtime", L"C:\\v\\a.com", L"EICAR-Test-File"}});
        EXPECT_EQ(before + 1, tray_test::count_log_lines(log(), line)) << tray_test::log_dump(log());
        // Means something only because `fire` has already waited until the tray handled the
        // threat.
        EXPECT_FALSE(IsWindowVisible(popup_));
        EXPECT_TRUE(tray_test::threat_rows(popup_).empty());
        // Clears both settings, so the second round runs with automatic quarantine alone and not
        // with game mode still on.
        ASSERT_EQ(
            0, tray_test::write_settings({L"product", L"cnpro"}, "m_game_mode = 0\nm_auto_quarantine = 0\n"));
    }
}

// Both trays hear every threat and every notice of the shared engine; each is shown once:
// spyware by the anti-spyware edition's tray, every other threat and the notices (the
// real-time protection switched, new definitions applied) by the anti-virus edition's.
TEST_F(protection_alerts, with_both_editions_installed_each_threat_and_notice_is_shown_by_one_tray)
{
    const std::wstring av_notices = files_.file(L"av_notifications.txt");
    const std::wstring as_notices = files_.file(L"as_notifications.txt");
    // Released first because the assignment below evaluates `start` before it drops the old
    // pointer; otherwise the second anti-virus tray would start while the first was still held.
    // The restart is needed to give the tray its trace file through the environment.
    tray_.reset();
    tray_ = start(anti_virus(), {{L"NOTIFICATION_TRACE", av_notices}});
    popup_ = popup_of(anti_virus(), *tray_);
    auto other = start(anti_spyware(), {{L"NOTIFICATION_TRACE", as_notices}});
    HWND other_popup = popup_of(anti_spyware(), *other);
    ASSERT_NE(nullptr, popup_);
    ASSERT_NE(nullptr, other_popup) << tray_test::log_dump(anti_spyware().log_file);

    fire({{L"realtime", L"C:\\v\\a.com", L"EICAR-Test-File", L"kind=1", L"action=0"},
          {L"realtime", L"C:\\v\\spy.exe", L"Spy.Agent", L"kind=2", L"action=0"},
          {L"realtime", L"C:\\v\\odd.bin", L"Odd", L"kind=3", L"action=0"}},
         &anti_spyware());
    // Of the three threats, kinds 1 and 3 belong to the anti-virus pop-up and kind 2 to the other,
    // hence two rows here and one there.
    ASSERT_TRUE(wait_for_rows(popup_, 2)) << tray_test::log_dump(log());
    ASSERT_TRUE(wait_for_rows(other_popup, 1)) << tray_test::log_dump(anti_spyware().log_file);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\v\\a.com", L"C:\\v\\odd.bin"}),
              tray_test::threat_paths(popup_));
    const auto spyware_rows = tray_test::threat_rows(other_popup);
    ASSERT_EQ(1u, spyware_rows.size());
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Spy.Agent", L"C:\\v\\spy.exe", L"Spyware", L"Moved to quarantine"}),
        spyware_rows[0].cells);
    // Both logged each threat.
    for (const auto* e : {&anti_virus(), &anti_spyware()})
        EXPECT_EQ(3, tray_test::count_log_lines_starting(e->log_file, "infection found: "))
            << tray_test::log_dump(e->log_file);

    const std::string off =
        "Balloon: [Norvik Anti-Virus] [Real-time protection is off. Your computer is not protected.]";
    // Protection is reported on before it is reported off, so that the second message is a change
    // to off whatever the trays held before.
    fire({{L"protection", L"1"}, {L"protection", L"0"}, {L"update-state", L"6"}, {L"settings"}},
         &anti_spyware());
    EXPECT_EQ(1, tray_test::count_log_lines(log(), off)) << tray_test::log_dump(log());
    EXPECT_EQ(0, tray_test::count_log_lines_starting(anti_spyware().log_file, "Balloon:"))
        << tray_test::log_dump(anti_spyware().log_file);
    // Shows that the anti-spyware tray did hear about the change, so its missing balloon is a
    // choice and not a lost message.
    EXPECT_TRUE(tray_test::has_log_line(anti_spyware().log_file,
                                        "Real-time protection state changed: off, update state: unknown"));
    // The trace may be filled later than the log, so it is polled until it has any text. The other
    // edition's trace is read only after that.
    for (int i = 0; i < 1200 && test_support::read_shared(av_notices, std::string()).empty(); ++i) Sleep(50);
    const std::string told = test_support::read_shared(av_notices, std::string());
    EXPECT_NE(std::string::npos, told.find("New threat definitions from ")) << told;
    EXPECT_EQ(std::string(), test_support::read_shared(as_notices, std::string()));
}

// An edition installed alone shows every kind of threat, spyware too.
TEST_F(protection_alerts, an_edition_installed_alone_shows_every_threat)
{
    // Registers the edition without its counterpart, which is what makes this tray responsible for
    // spyware as well.
    ASSERT_EQ(0, tray_test::run_settings_tool({L"install", L"cnpro", L"--no-opposite"}));
    fire({{L"realtime", L"C:\\v\\a.com", L"EICAR-Test-File", L"kind=1"},
          {L"realtime", L"C:\\v\\spy.exe", L"Spy.Agent", L"kind=2"}});
    // An EXPECT, so that a failure here still reaches the line below, which puts back the usual
    // installation for the tests that follow.
    EXPECT_TRUE(wait_for_rows(popup_, 2)) << tray_test::log_dump(log());
    ASSERT_EQ(0, tray_test::run_settings_tool({L"install", L"cnpro"}));
}

// Changes the engine's setting while no threat has been fired, so the pop-up has to update its
// hints without being shown.
TEST_F(protection_alerts, the_hints_follow_whether_real_time_protection_only_reports_also_while_hidden)
{
    struct hints_case {
        const wchar_t* detect_only;
        const wchar_t* key;
        const wchar_t* text;
        bool second_shown;
    };
    // Report-only comes first and quarantining second, so the second round also proves that the
    // first hint changes back and the second hint reappears.
    const hints_case cases[] = {
        {L"1", L"FILES_NOT_QUARANTIED",
         L"Real-time protection is set to report only. The files below were not moved to quarantine.", false},
        {L"0", L"TEXT37", L"Norvik Anti-Virus has blocked the threats below and moved them to quarantine.",
         true},
    };
    for (const auto& c : cases) {
        fire({{L"settings", std::wstring(L"ap_detect_only=") + c.detect_only}});
        EXPECT_FALSE(IsWindowVisible(popup_));
        const auto page = qlhtml_test::snapshot(popup_);
        const auto* first = qlhtml_test::find_by_id(page, L"protection_popup_hint_1");
        const auto* second = qlhtml_test::find_by_id(page, L"protection_popup_hint_2");
        ASSERT_NE(nullptr, first);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(c.key, first->attribute("key"));
        EXPECT_EQ(c.text, first->text);
        EXPECT_EQ(c.second_shown, second->visible) << "ap_detect_only=" << tray_test::utf8(c.detect_only);
    }
}

// A row whose threat is not in quarantine offers no restore or delete: its menu says why
// and takes the row off the list. A quarantined threat whose item is gone meanwhile gets
// that menu at the first command that finds nothing, and its result says so.
TEST_F(protection_alerts, a_row_without_a_quarantine_item_says_why_and_can_be_taken_off_the_list)
{
    // Fired threats are only reported; no file is really quarantined. The row with action 1 says
    // so from the start, while the one with action 0 claims a quarantine item that does not exist.
    fire({{L"realtime", L"C:\\v\\deleted.com", L"EICAR-Test-File", L"kind=1", L"action=1"},
          {L"realtime", L"C:\\v\\gone.com", L"EICAR-Test-File", L"kind=1", L"action=0"}});
    ASSERT_TRUE(wait_for_rows(popup_, 2)) << tray_test::log_dump(log());
    auto menu_shown = [&](const wchar_t* id) {
        const auto* menu = qlhtml_test::find_by_id(qlhtml_test::snapshot(popup_), id);
        return menu && menu->visible;
    };
    // Returns the text of the first element whose class is exactly "menu_note", or an empty string
    // if the page has none.
    auto note_of_menu = [&] {
        const auto page = qlhtml_test::snapshot(popup_);
        for (const auto& e : page)
            if (e.attribute("class") == L"menu_note") return e.text;
        return std::wstring();
    };

    // Matches the end of the path attribute, which singles out one row without having to escape
    // backslashes in the selector.
    const std::wstring deleted = L"option[path$=\"deleted.com\"]";
    const std::wstring gone = L"option[path$=\"gone.com\"]";
    ASSERT_TRUE(qlhtml_test::right_click(popup_, deleted));
    EXPECT_TRUE(menu_shown(L"not_in_quarantine_menu"));
    EXPECT_FALSE(menu_shown(L"threat_menu"));
    EXPECT_EQ(L"This threat is not in quarantine: there is nothing to restore or delete.", note_of_menu());
    ASSERT_TRUE(qlhtml_test::click(popup_, L"li[name=\"protection_popup_clear_row\"]"));
    ASSERT_TRUE(wait_for_rows(popup_, 1)) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(), "Taking 1 rows off the list"));

    // This row still counts as quarantined, so it gets the ordinary menu. Only the restore command
    // looks for the item, finds none and turns the row into one without an item.
    ASSERT_TRUE(qlhtml_test::right_click(popup_, gone));
    EXPECT_TRUE(menu_shown(L"threat_menu"));
    ASSERT_TRUE(qlhtml_test::click(popup_, L"li[name=\"quarantine_table_restore\"]"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "Item C:\\v\\gone.com matches no quarantine item"))
        << tray_test::log_dump(log());
    auto rows = tray_test::threat_rows(popup_);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(L"Not in quarantine", rows[0].cells.at(3));
    // The tray finds out on its own side that nothing matches, so no restore call may reach the
    // engine.
    EXPECT_EQ(0u, tray_test::engine_calls(engine_, "DULM_restore_quarantine_items").size());
    ASSERT_TRUE(qlhtml_test::right_click(popup_, gone));
    EXPECT_TRUE(menu_shown(L"not_in_quarantine_menu"));
    ASSERT_TRUE(qlhtml_test::click(popup_, L"li[name=\"protection_popup_clear_row\"]"));
    EXPECT_TRUE(wait_for_rows(popup_, 0));
    // Taking the last row off through the menu leaves the empty pop-up open, unlike OK, which
    // hides it.
    EXPECT_TRUE(IsWindowVisible(popup_));
}

// Goes the whole way with a real file: the engine host finds it in a watched folder and
// quarantines it, and the row's menu has to bring it back to disk.
TEST_F(protection_alerts, restoring_a_row_from_its_menu_brings_the_file_back_and_the_row_goes)
{
    const std::wstring path = L"C:\\v\\eicar.com";
    // The result is not checked because the folder may already exist. Deleting a leftover file
    // makes sure that the later check for its absence is about the file written here.
    CreateDirectoryW(L"C:\\v", nullptr);
    DeleteFileW(path.c_str());
    engine_.control({L"watch", L"C:\\v"});
    standins::engine::tests::write_file(path, standins::engine::tests::infected_bytes());
    ASSERT_TRUE(wait_for_visibility(popup_, true)) << tray_test::log_dump(log());
    // The row can appear before the tray knows the quarantine item. Restoring too early would
    // match no item, as in the test above, so the test waits for the item first.
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log(), "Main Controller: Added 1 quarantine items"))
        << tray_test::log_dump(log());
    EXPECT_FALSE(standins::engine::tests::file_exists(path));
    EXPECT_EQ((std::vector<std::wstring>{path}), tray_test::threat_paths(popup_));

    const std::wstring row = L"option.contextmenu_stdlist";
    ASSERT_TRUE(qlhtml_test::click(popup_, row));
    ASSERT_TRUE(qlhtml_test::right_click(popup_, row));
    ASSERT_TRUE(qlhtml_test::click(popup_, L"li[name=\"quarantine_table_restore\"]"));
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), "Restoring 1 items")) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(), "Restoring item"));
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_, "DULM_restore_quarantine_items", 1))
        << engine_.trace_file_text();
    const std::string call = tray_test::engine_calls(engine_, "DULM_restore_quarantine_items")[0];
    // The trace writes backslashes doubled, so the folder C:\v appears there as C:\\v, which takes
    // four backslashes in this literal. The path must arrive split into folder and file name.
    EXPECT_NE(std::string::npos, call.find("folder=\"C:\\\\v\", file_name=\"eicar.com\"")) << call;
    EXPECT_TRUE(wait_for_rows(popup_, 0));
    // The row's disappearance does not prove that the file is back, so the disk is polled
    // separately for up to a minute.
    bool back = standins::engine::tests::file_exists(path);
    for (int i = 0; i < 1200 && !back; ++i) {
        Sleep(50);
        back = standins::engine::tests::file_exists(path);
    }
    EXPECT_TRUE(back) << engine_.trace_file_text();
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(log(), "Main Controller: Removed 1 quarantine items"))
        << tray_test::log_dump(log());
    // The watch ends before the restored file is deleted, so the clean-up does not happen in a
    // folder still being watched.
    engine_.control({L"unwatch", L"C:\\v"});
    DeleteFileW(path.c_str());
}

} // namespace
