// Black-box tests of the installed anti-virus tray's commands, as second instances and
// other programs forward them: the mail add-in's notice of a removed attachment, unknown
// words, and commands that wait for the stand-in engine.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_virus;
using tray_test::tray_process;

// Milliseconds a second instance gets to hand over its command line and end.
constexpr DWORD long_wait = 60000;

// Gives each test a tray of its own between two resets of the user state. A test makes its
// engine_host first, then calls start(), and from there judges the tray by its log, the engine's
// recorded calls or the lines a started program records.
class tray_commands : public ::testing::Test {
protected:
    void SetUp() override { tray_test::reset_user_state(); }

    void TearDown() override
    {
        // The tray goes before the reset, so that the state is not reset under a tray that is
        // still in use.
        tray_.reset();
        tray_test::reset_user_state();
    }

    static const std::wstring& log() { return anti_virus().log_file; }

    void start(bool connected, const std::map<std::wstring, std::wstring>& environment = {})
    {
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"", environment);
        // With connected false this does not wait for the engine, which tests need when they start
        // it later.
        window_ = tray_test::wait_until_started(*tray_, anti_virus(), connected);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
    }

    // As a second instance forwards it.
    static void forward(const std::wstring& command_line)
    {
        tray_process second(anti_virus().program, command_line);
        // Only the second instance's end is awaited here. The first tray may still be working on
        // the command, so tests wait for its log lines or engine calls afterwards.
        ASSERT_EQ(0, second.wait(long_wait)) << tray_test::log_dump(log());
    }

    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
};

TEST_F(tray_commands, a_removed_mail_attachment_is_told_in_a_balloon_and_bad_notices_are_logged)
{
    engine_host engine;
    start(true);
    // The payload is XML, so the name is sent as a&amp;b.exe and has to appear decoded, as
    // a&b.exe, in the log and in the balloon.
    forward(L"/attach_deleted <r><file>a&amp;b.exe</file><infection>EICAR</infection></r>");
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "File name: <a&b.exe>, infection name: <EICAR>"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::wait_for_log_line(log(),
                                             "Balloon: [*** INFECTED ***] [Infected attachments were removed "
                                             "from this message:  a&b.exe was infected by EICAR]"))
        << tray_test::log_dump(log());

    // One command line, the log line it must cause, and the level character that line must carry.
    struct notice {
        std::wstring command_line;
        std::string logged;
        char level;
    };
    // The cases cover blanks around the payload, XML that does not parse, each of the two nodes
    // missing, no payload at all, the command word in capitals and an unknown word. The readable
    // notice and the unknown word are logged with '#', the refused notices with '!'.
    const notice cases[] = {
        // The payload is the rest of the line, so a name may hold blanks.
        {L"/attach_deleted  <r><file>my file.exe</file><infection>Eicar Test</infection></r> ",
         "File name: <my file.exe>, infection name: <Eicar Test>", '#'},
        {L"/attach_deleted <r><file>x.exe</r>", "Failed to parse xml <<r><file>x.exe</r>>", '!'},
        {L"/attach_deleted <r><infection>EICAR</infection></r>",
         "Failed to find <file> node in <<r><infection>EICAR</infection></r>>", '!'},
        {L"/attach_deleted <r><file>x.exe</file></r>",
         "Failed to find <infection> node in <<r><file>x.exe</file></r>>", '!'},
        {L"/attach_deleted", "Failed to parse xml <>", '!'},
        {L"/ATTACH_DELETED <r><file>x.exe</file><infection>EICAR</infection></r>",
         "Unexpected command </ATTACH_DELETED> in on_attach_deleted(/ATTACH_DELETED "
         "<r><file>x.exe</file><infection>EICAR</infection></r>)",
         '!'},
        {L"/foo bar", "specified command is not recognized: /foo", '#'},
    };
    for (const auto& c : cases) {
        // Sent straight to the window, without a second instance, so the tray gets exactly the
        // text in the table, including its double and trailing blanks.
        ASSERT_TRUE(window_driver::send_copydata(window_, c.command_line));
        EXPECT_TRUE(tray_test::wait_for_log_line(log(), c.logged)) << c.logged << "\n"
                                                                   << tray_test::log_dump(log());
        EXPECT_EQ(c.level, tray_test::log_line_level(log(), c.logged)) << c.logged;
    }
    // Only the two readable notices showed a balloon.
    EXPECT_EQ(2, tray_test::count_log_lines_starting(log(), "Balloon: [*** INFECTED ***] "))
        << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(),
                                        "Balloon: [*** INFECTED ***] [Infected attachments were removed "
                                        "from this message:  my file.exe was infected by Eicar Test]"));
}

TEST_F(tray_commands, a_command_forwarded_before_the_engine_runs_waits_for_the_connection)
{
    // The host exists but its engine is not running until start() is called on it below.
    engine_host engine(false);
    start(false);
    forward(L"/defs_update");
    // Waiting for this line first gives the next check its meaning: the tray has read the command,
    // so the missing update line shows that it is held back and not merely late in arriving.
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /defs_update"));
    EXPECT_FALSE(tray_test::has_log_line(log(), "Updating defs"));

    engine.start();
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_updating", 1))
        << tray_test::log_dump(log());
    const int connected =
        tray_test::log_line_index(log(), "Scanning service connection established, entering working mode");
    // A missing line has a negative index, and any line found would then count as later than the
    // connection, so the comparison below needs this check.
    ASSERT_GE(connected, 0);
    EXPECT_GT(tray_test::log_line_index(log(), "Updating defs"), connected) << tray_test::log_dump(log());
    EXPECT_EQ(' ', tray_test::log_line_level(log(), "Updating defs"));

    // Connected, a command runs at once.
    forward(L"/DEFS_UPDATE");
    // The count rises from 1 to 2, which also shows that this command is recognized in capitals,
    // unlike /ATTACH_DELETED above.
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_updating", 2))
        << tray_test::log_dump(log());
}

// "/update_and_scan" waits for the engine like every update command, then starts the
// user interface's update through the suite launcher.
TEST_F(tray_commands, update_and_scan_starts_the_user_interfaces_update_once_the_engine_is_there)
{
    test_support::temp_folder records;
    const std::wstring recorded = records.file(L"recorded.txt");
    engine_host engine(false);
    // The variable names the file from which the test later reads the command line of the program
    // that the tray started.
    start(false, {{L"STANDIN_RECORD_FILE", recorded}});
    forward(L"/update_and_scan");
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /update_and_scan"));
    // The command has been read by now, so an empty record shows that nothing was started ahead of
    // the engine.
    EXPECT_TRUE(tray_test::recorded_lines(recorded).empty());

    engine.start();
    ASSERT_TRUE(tray_test::wait_for_recorded_lines(recorded, 1)) << tray_test::log_dump(log());
    // The program's path holds blanks and therefore has to be in quotes; the product and the
    // switch follow as separate words.
    EXPECT_EQ("\"C:\\Program Files (x86)\\NorvikAntiVirus\\Suite\\SuiteLauncher.exe\" CNPRO /update",
              tray_test::recorded_lines(recorded)[0]);
}

TEST_F(tray_commands, translate_reloads_the_language_product_cfg_names)
{
    engine_host engine;
    start(true);
    // Brings up an icon state with a translated tip, so the log holds an English text to compare
    // with the German one later.
    engine.control({L"fire", L"protection", L"0"});
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(),
        "Icon state: animated 130,107, tip [Real-time protection is off. Your computer is not protected.]"))
        << tray_test::log_dump(log());

    test_support::temp_folder folder;
    test_support::write_all(folder.file(L"product.txt"), "m_language = DE\n");
    // The language is changed while the tray runs; the test then forwards /translate and expects
    // the new texts without a restart.
    ASSERT_EQ(0, tray_test::run_settings_tool(
                     {L"product", L"cnpro", L"--description", folder.file(L"product.txt")}));
    forward(L"/translate");
    // The icon numbers stay 130,107 and only the tip changes, so the state is kept and just its
    // text is translated anew. The two escaped bytes are the UTF-8 form of the u with two dots;
    // the t after them is no hex digit, so it ends the escape.
    EXPECT_TRUE(tray_test::wait_for_log_line(log(),
                                             "Icon state: animated 130,107, tip [Der Echtzeitschutz ist "
                                             "ausgeschaltet. Ihr Computer ist nicht gesch\xC3\xBCtzt.]"))
        << tray_test::log_dump(log());
}

TEST_F(tray_commands, product_update_goes_through_the_common_tray)
{
    engine_host engine;
    start(true);
    forward(L"/product_update");
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), "Product update via Common Tray"))
        << tray_test::log_dump(log());
    // The two log lines are the whole check: the first shows the route chosen, the second that the
    // request names this edition's product.
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log(), "Asking the Common Tray to check for updates for product CNPRO"));
}

} // namespace
