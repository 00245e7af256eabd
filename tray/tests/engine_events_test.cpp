// Black-box tests of what the installed anti-virus tray does with the engine's messages,
// fired by the stand-in engine's control program: the log, the icon's tip, balloons and
// the counters in product.cfg.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/support/engine_host.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_virus;
using tray_test::tray_process;

// Each test runs the installed tray against its own engine_host, fires messages at the engine and
// reads the outcome from the tray's log and product.cfg. Calls to fire() return after a sync with
// the tray, so the log can be read straight afterwards, while calls to the engine are polled for,
// as are most changes of product.cfg. Log lines pile up over the steps of a test, so a line that
// can occur twice is checked by its count or its position. The exact counts also need a log
// without lines from an earlier test, which is why the user state is reset around each run.
const std::string default_tip = "Icon state: still 107, tip [Norvik Anti-Virus 7.5.149.2]";

class tray_engine_events : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        // The reset has to come first, so that the tray starts on the fresh state and not on
        // settings left by an earlier test.
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"");
        window_ = tray_test::wait_until_started(*tray_, anti_virus(), true);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so tests
        // may use window_ without checking it.
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
    }

    void TearDown() override
    {
        // The tray goes before the reset; in the other order, one still running could write its
        // state back afterwards.
        tray_.reset();
        tray_test::reset_user_state();
    }

    static const std::wstring& log() { return anti_virus().log_file; }

    // Fires each message and waits until the tray has handled them all.
    void fire(const std::vector<std::vector<std::wstring>>& messages)
    {
        // Each message is copied because the verb is put in front of it: {state, 0} reaches the
        // control program as {fire, state, 0}. Messages go out one by one, in the order given.
        for (auto words : messages) {
            words.insert(words.begin(), L"fire");
            engine_.control(words);
        }
        // A failed ASSERT leaves only this helper; the calling test goes on, and its own checks
        // then report against an unsynced log.
        ASSERT_TRUE(tray_test::sync_with_engine(engine_, anti_virus())) << tray_test::log_dump(log());
    }

    static bool logged(const std::string& line) { return tray_test::has_log_line(log(), line); }
    static int count(const std::string& line) { return tray_test::count_log_lines(log(), line); }

    // Constructed with the fixture, so the engine host exists before SetUp starts the tray. Being
    // declared before tray_, it is also destroyed after it.
    engine_host engine_;
    std::unique_ptr<tray_process> tray_;
    // A window of the tray's process, not owned here and of no use once tray_ is gone.
    HWND window_ = nullptr;
};

TEST_F(tray_engine_events, update_progress_and_states_show_in_the_log_and_the_tip)
{
    // 5242880 is half of 10485760, hence the 50% expected in both the progress line and the tip.
    fire({{L"update-progress", L"5242880", L"10485760"}});
    EXPECT_TRUE(logged("Updating definitions: 50% (5242880 of 10485760)")) << tray_test::log_dump(log());
    // A blank is the level of an ordinary line; compare the '!' expected for q_error in the
    // quarantine test.
    EXPECT_EQ(' ', tray_test::log_line_level(log(), "Updating definitions: 50% (5242880 of 10485760)"));
    EXPECT_TRUE(logged("Icon state: still 107, tip [Downloading updates: 50%]"))
        << tray_test::log_dump(log());

    struct state_case {
        const wchar_t* raw;
        std::string logged;
        std::string tip;
    };
    const state_case cases[] = {
        {L"2", "Update state changed: checking for update",
         "Icon state: still 107, tip [Checking for updates...]"},
        {L"5", "Update state changed: applying", "Icon state: still 107, tip [Installing updates...]"},
        {L"6", "Update state changed: finished", default_tip},
    };
    for (const auto& c : cases) {
        // The count is taken before firing because a tip may already be in the log: default_tip
        // belongs to the idle icon too. Exactly one more line shows that the state changed the
        // icon once.
        const int tips = count(c.tip);
        fire({{L"update-state", c.raw}});
        EXPECT_TRUE(logged(c.logged)) << c.logged << "\n" << tray_test::log_dump(log());
        EXPECT_EQ(tips + 1, count(c.tip)) << c.tip << "\n" << tray_test::log_dump(log());
    }
}

// The engine runs but reports no usable state (its raw state 0): definitions are fetched.
TEST_F(tray_engine_events, an_engine_without_a_usable_state_is_asked_to_update)
{
    fire({{L"state", L"0"}});
    EXPECT_TRUE(logged("Scanning service state changed: unknown")) << tray_test::log_dump(log());
    // The request travels from the tray to the engine, so the engine's trace proves it, not the
    // tray's log.
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine_, "DULM_start_updating", 1))
        << engine_.trace_file_text();
}

// "/update_sw_and_defs" asks for a product update after the definitions update; a
// cancelled definitions update drops it, one that ends otherwise starts it once.
TEST_F(tray_engine_events, the_product_update_follows_a_definitions_update_that_ends_but_not_a_cancelled_one)
{
    const std::string asked = "Asking the Common Tray to check for updates for product CNPRO";
    // The request must reach the tray before the update state is fired, or there would be nothing
    // pending for that state to drop or start.
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/update_sw_and_defs"));
    fire({{L"update-state", L"7"}});
    EXPECT_TRUE(logged("Update state changed: cancelled"));
    EXPECT_TRUE(logged("Definitions update cancelled: the product update is not started"))
        << tray_test::log_dump(log());
    // A finished update right after the cancelled one shows that the request was dropped and not
    // merely put off.
    fire({{L"update-state", L"6"}});
    EXPECT_EQ(0, count(asked)) << tray_test::log_dump(log());

    ASSERT_TRUE(window_driver::send_copydata(window_, L"/update_sw_and_defs"));
    // Two states follow a single request, yet one line is expected: the request is used up when
    // the product update starts.
    fire({{L"update-state", L"0"}, {L"update-state", L"3"}});
    EXPECT_TRUE(logged("Update state changed: failed"));
    EXPECT_EQ(1, count(asked)) << tray_test::log_dump(log());
}

// The state at the connection is only noted; each later change is told, and written to
// product.cfg once an update state is known.
TEST_F(tray_engine_events, real_time_protection_changes_are_told_and_infections_logged)
{
    const std::string off =
        "Balloon: [Norvik Anti-Virus] [Real-time protection is off. Your computer is not protected.]";
    const std::string on =
        "Balloon: [Norvik Anti-Virus] [Real-time protection is on. Your computer is protected.]";
    fire({{L"protection", L"1"}});
    // Counting by the prefix rules out a balloon of any text, not just the two above.
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "Balloon:")) << tray_test::log_dump(log());
    fire({{L"protection", L"0"}, {L"protection", L"1"}});
    EXPECT_EQ(1, count(off)) << tray_test::log_dump(log());
    EXPECT_EQ(1, count(on));
    // Both messages went out in one call, so the order of the lines shows that they were handled
    // in the order fired.
    EXPECT_LT(tray_test::log_line_index(log(), off), tray_test::log_line_index(log(), on));
    EXPECT_TRUE(logged("Real-time protection state changed: on, update state: unknown"));
    EXPECT_TRUE(logged("Real-time protection state changed: off, update state: unknown"));
    EXPECT_NE(std::string::npos,
              tray_test::product_settings(anti_virus())
                  .find("<m_active_real_time_scanner_enabled>1</m_active_real_time_scanner_enabled>"));
    // The update state goes first, since the protection change is written only once one is known.
    // The awaited 0 differs from the 1 found above, so old content cannot satisfy the wait.
    fire({{L"update-state", L"1"}, {L"protection", L"0"}});
    EXPECT_TRUE(tray_test::wait_for_product_setting(
        anti_virus(), "<m_active_real_time_scanner_enabled>0</m_active_real_time_scanner_enabled>"))
        << tray_test::product_settings(anti_virus());

    // One message for each kind: 1 is logged as virus, 2 as spyware and 3 as complex.
    fire({{L"realtime", L"C:\\v\\a.com", L"EICAR-Test-File", L"kind=1"},
          {L"realtime", L"C:\\v\\spy.exe", L"Spy.Agent", L"kind=2"},
          {L"realtime", L"C:\\v\\odd.bin", L"Odd", L"kind=3"}});
    EXPECT_TRUE(logged("infection found: virus, name: EICAR-Test-File, object: C:\\v\\a.com"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(logged("infection found: spyware, name: Spy.Agent, object: C:\\v\\spy.exe"));
    EXPECT_TRUE(logged("infection found: complex, name: Odd, object: C:\\v\\odd.bin"));
    EXPECT_EQ(' ', tray_test::log_line_level(
                       log(), "infection found: spyware, name: Spy.Agent, object: C:\\v\\spy.exe"));

    // The two switches differ on purpose: with equal values, a mix-up of v and s would go
    // unnoticed.
    fire({{L"settings", L"detect_viruses=1", L"detect_spyware=0", L"update_url=http://updates.example/av"}});
    EXPECT_TRUE(logged("Engine settings changed, v: 1, s: 0")) << tray_test::log_dump(log());
    EXPECT_TRUE(logged("update url: http://updates.example/av"));
}

// Another program's scan is counted in product.cfg (the objects it scanned, its threats)
// but not summed up in a balloon; while it runs, the icon and its tip say so.
TEST_F(tray_engine_events, a_scan_this_tray_did_not_start_is_counted_without_a_balloon)
{
    // The number after a scanned object is a running total, not an amount to add: 1 and then 43
    // must give 43 in product.cfg, not 44. The single infection gives the 1 in
    // m_total_quarantined.
    fire({{L"state", L"3"},
          {L"running-scan", L"1", L"1", L"C:\\v\\a.com", L"detect_viruses=1"},
          {L"scanned", L"C:\\v\\a.com", L"1"},
          {L"infection", L"C:\\v\\a.com", L"EICAR-Test-File"},
          {L"scanned", L"C:\\v\\b.txt", L"43"}});
    EXPECT_TRUE(logged("Scanning service state changed: scanning files"));
    EXPECT_TRUE(logged("Icon state: still 129, tip [Norvik Anti-Virus is scanning your computer...]"))
        << tray_test::log_dump(log());
    fire({{L"state", L"6"}});
    EXPECT_TRUE(logged("Scanning service state changed: scan finished"));
    // Matched letter by letter against the tray's log, so the spelling here has to follow the
    // tray's.
    EXPECT_TRUE(logged("av::scan_finsihed"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_total_scanned>43</m_total_scanned>"))
        << tray_test::product_settings(anti_virus());
    EXPECT_TRUE(
        tray_test::wait_for_product_setting(anti_virus(), "<m_total_quarantined>1</m_total_quarantined>"));
    // The scan's end gives the icon back its normal picture and tip.
    std::string last_icon_state;
    // Presence would prove nothing, as default_tip may be in the log since the start; the last
    // icon line tells what is shown now.
    for (const auto& line : tray_test::log_lines(log()))
        if (line.compare(0, 11, "Icon state:") == 0) last_icon_state = line;
    EXPECT_EQ(default_tip, last_icon_state) << tray_test::log_dump(log());

    // A cancelled scan forgets what it found.
    fire({{L"scanned", L"C:\\v\\b.com", L"5"},
          {L"infection", L"C:\\v\\b.com", L"EICAR-Test-File"},
          {L"state", L"5"},
          {L"state", L"6"}});
    EXPECT_TRUE(logged("av::scan_canceled"));
    // State 5 comes before 6, so the finish that follows must add nothing. Had the scan been
    // counted, the totals would no longer be 43 and 1.
    const std::string counted = tray_test::product_settings(anti_virus());
    EXPECT_NE(std::string::npos, counted.find("<m_total_scanned>43</m_total_scanned>")) << counted;
    EXPECT_NE(std::string::npos, counted.find("<m_total_quarantined>1</m_total_quarantined>")) << counted;
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "Balloon:")) << tray_test::log_dump(log());
}

// The tray's mirror of the quarantine: additions (a list sent again adds nothing twice),
// and removals of the items that are in it.
TEST_F(tray_engine_events, quarantine_messages_keep_the_mirror_of_the_quarantine)
{
    const std::wstring first = L"item=C:\\q|a.com|EICAR|1|100|u1";
    const std::wstring second = L"item=C:\\q|b.com|EICAR|2|100|u2";
    // The number after the verb picks the operation: 0 adds, 1 restores, 2 deletes, and 3 is
    // logged as q_error and changes nothing.
    fire({{L"quarantine", L"0", first, second},
          {L"quarantine", L"0", first, second},
          {L"quarantine", L"1", first, L"item=C:\\q|gone.com|EICAR|9|100|u9"},
          {L"quarantine", L"2", second},
          {L"quarantine", L"3"}});
    // Traced by size: 0 grows to 2, and the repeated list leaves it at 2. The restore names two
    // items and logs 2, but only a.com is in the mirror, so the size drops to 1. Deleting b.com
    // brings it to 0.
    const std::vector<std::string> expected = {
        "Main Controller: Adding quarantine items. Current q size 0",
        "Main Controller: Added 2 quarantine items. New q size 2",
        "Main Controller: Adding quarantine items. Current q size 2",
        "Main Controller: Restoring (i.e. removing) quarantine items. Current q size 2.",
        "Main Controller: Removed 2 quarantine items. New q size 1",
        "Main Controller: Deleting quarantine items. Current q size 1.",
        "Main Controller: Deleted 1 quarantine items. New q size 0",
        "Main Controller: Operation q_error - doing nothing...",
    };
    // Starting at -1 lets the first line stand at index 0. Each later line must come strictly
    // after the one before, though other lines may lie between them.
    int previous = -1;
    for (const auto& line : expected) {
        const int at = tray_test::log_line_index(log(), line);
        EXPECT_GT(at, previous) << line << "\n" << tray_test::log_dump(log());
        previous = at;
    }
    EXPECT_EQ('!', tray_test::log_line_level(log(), "Main Controller: Operation q_error - doing nothing..."));
}

} // namespace
