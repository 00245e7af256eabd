// The maintenance command line in this test's process, on settings of its own names.
// Browsers are never started: the launcher records what would have been started.
#include "kst/command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/captured_log.h"
#include "config/folders.h"
#include "config/product.h"
#include "config/update_scope.h"
#include "tests/support/own_settings.h"
#include "tests/support/recording_launcher.h"

namespace {

// Looked for in the log to tell whether /uninstall was really carried out, which the result of
// execute alone does not show.
const char easy_mode[] = "uninstall command is executed in easy mode";

class command_line_test : public ::testing::Test {
protected:
    // Fresh settings for each test, so a counter reset, a changed language or a deleted file does
    // not carry over to the next.
    void SetUp() override { ui_test::write_own_settings(); }

    int start_counter()
    {
        // Opens the product settings anew, so the tests see what a command saved and not a value
        // held in memory.
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        return scope.data().m_start_counter;
    }

    kst::command_line commands_;
    test_support::recording_launcher launcher_;
};

// What the browser would have been asked to open, one address per start.
std::vector<std::wstring> opened_addresses(const test_support::recording_launcher& launcher)
{
    std::vector<std::wstring> addresses;
    // A start with this prefix is cut down to the address alone. Another start is kept whole in
    // angle brackets, so that it fails the comparison and shows what was started.
    const std::wstring handler = L"rundll32.exe|url.dll,FileProtocolHandler ";
    for (const std::wstring& start : launcher.opened)
        addresses.push_back(start.compare(0, handler.size(), handler) == 0 ? start.substr(handler.size())
                                                                           : L"<" + start + L">");
    return addresses;
}

} // namespace

TEST_F(command_line_test, handles_the_words_after_the_product_id_exactly_and_stops_at_scan)
{
    struct row {
        const wchar_t* line;
        bool handled;
        bool uninstall_ran;
    };
    // The two flags are independent. With "/uninstall /scan" the uninstall runs, yet the line
    // counts as not handled because /scan ends the walk; with "/scan /uninstall" the walk ends
    // before the uninstall. Unknown words are passed over, and case matters.
    const row rows[] = {
        {L"", false, false},
        {L"CNPRO", false, false},
        {L"/uninstall", false, false}, // the first word is the product id, whatever it says
        {L"CNPRO /uninstall", true, true},
        {L"CNPRO   \t/uninstall  ", true, true},
        {L"CNPRO /Uninstall", false, false},
        {L"CNPRO /unknown /uninstall x", true, true},
        {L"CNPRO /uninstall /scan", false, true},
        {L"CNPRO /scan /uninstall", false, false},
        {L"CNPRO /import", true, false},
        // "/import" with a file name runs against the engine: in the host's tests.
    };
    for (const row& r : rows) {
        // A log for each row, so an uninstall line from an earlier row cannot count for this one.
        test_support::captured_log log;
        EXPECT_EQ(r.handled, commands_.execute(r.line)) << r.line;
        // The whole line is logged, control characters shown escaped.
        std::string logged;
        for (const wchar_t* c = r.line; *c; ++c)
            logged += *c == L'\t' ? std::string("\\t") : std::string(1, char(*c));
        EXPECT_TRUE(log.has_line("execute command line: " + logged)) << log.dump();
        EXPECT_EQ(r.uninstall_ran, log.has_line(easy_mode)) << log.dump();
    }
}

TEST_F(command_line_test, an_import_without_a_file_name_is_logged)
{
    test_support::captured_log log;
    EXPECT_TRUE(commands_.execute(L"CNPRO /import"));
    EXPECT_TRUE(log.has_line("/import without a file name: nothing imported")) << log.dump();
}

// The settings start with a counter of 5. Behind /scan the reset is not reached and 5 stays; ahead
// of it 0 is saved, although both lines return false.
TEST_F(command_line_test, resetstartcounter_saves_a_zero_counter_unless_scan_comes_first)
{
    EXPECT_FALSE(commands_.execute(L"CNPRO /scan /resetstartcounter"));
    EXPECT_EQ(5, start_counter());
    EXPECT_FALSE(commands_.execute(L"CNPRO /resetstartcounter /scan"));
    EXPECT_EQ(0, start_counter());
}

TEST_F(command_line_test, support_faq_and_privacy_open_the_sites_pages)
{
    EXPECT_TRUE(commands_.execute(L"CNPRO /support /faq /privacy"));
    // The product object is a temporary, so the new language can reach the next command only
    // through the saved settings.
    config::product(config::product_cfg_path()).set_language(L"DE");
    EXPECT_TRUE(commands_.execute(L"CNPRO /privacy"));
    // The language here is still EN, as the first line ran before the change. Only the privacy
    // page opened after it has the DE folder in its address.
    const std::wstring query =
        std::wstring(ui_test::community_url) + L"Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0";
    EXPECT_EQ((std::vector<std::wstring>{query + L"&Goto_Page=Support", query + L"&Goto_Page=Help",
                                         L"http://www.example.com/Info_Privacy_Statement.asp",
                                         L"http://www.example.com/Lang_DE/Info_Privacy_Statement.asp"}),
              opened_addresses(launcher_));
}

// Repeats are found across the whole line, not just between neighbours: of five words, the first
// /faq and the first /support open a page.
TEST_F(command_line_test, a_page_given_again_in_one_line_starts_no_second_browser)
{
    test_support::captured_log log;
    EXPECT_TRUE(commands_.execute(L"CNPRO /faq /faq /support /faq /support"));
    const std::wstring query =
        std::wstring(ui_test::community_url) + L"Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0";
    EXPECT_EQ((std::vector<std::wstring>{query + L"&Goto_Page=Help", query + L"&Goto_Page=Support"}),
              opened_addresses(launcher_));
    const auto lines = log.lines();
    // /faq stands three times in the line: one opens the page, the other two are logged.
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "/faq given again: the browser is not started again"))
        << log.dump();
}

TEST_F(command_line_test, a_failing_command_ends_the_walk_and_still_counts_as_handled)
{
    launcher_.result = false; // the browser cannot be started
    test_support::captured_log log;
    // /support fails first, so neither later word is reached. Had /scan been reached, the result
    // would have been false.
    EXPECT_TRUE(commands_.execute(L"CNPRO /support /uninstall /scan"));
    EXPECT_TRUE(
        log.has_line("command line processing failed: exception: Could not open the url in the browser"))
        << log.dump();
    EXPECT_FALSE(log.has_line(easy_mode));

    DeleteFileW(config::suite_cfg_path().c_str()); // the site's address cannot be read
    // A second log, so the failure logged above cannot satisfy the check below.
    test_support::captured_log unreadable;
    EXPECT_TRUE(commands_.execute(L"CNPRO /faq"));
    EXPECT_TRUE(unreadable.has_line_containing("command line processing failed: exception: "))
        << unreadable.dump();
    // The one start is the refused /support, which the launcher still recorded; /faq failed before
    // it got as far as starting a browser.
    EXPECT_EQ(1u, launcher_.opened.size());
}
