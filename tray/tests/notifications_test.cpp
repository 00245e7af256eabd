// Black-box tests of the installed anti-virus tray's two outward channels: the HTML
// notification that "/msg" shows through the notification library (its trace and its
// window), and the suite's messaging helper started with suite.cfg's messaging data
// (the outside programs' recorder).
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
#include "window_driver.h"

namespace {

using tray_test::anti_virus;
using tray_test::tray_process;

constexpr DWORD long_wait = 60000;

std::vector<std::string> lines_of(const std::wstring& path)
{
    std::vector<std::string> lines;
    const std::string text = test_support::read_shared(path, std::string());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool wait_for_lines(const std::wstring& path, size_t count)
{
    for (int i = 0; i < 1200 && lines_of(path).size() < count; ++i) Sleep(50);
    return lines_of(path).size() >= count;
}

// As the notification library's trace writes an argument.
std::string trace_quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out + "\"";
}

class tray_notifications : public ::testing::Test {
protected:
    void SetUp() override { tray_test::reset_user_state(); }

    void TearDown() override
    {
        tray_.reset();
        tray_test::reset_user_state();
    }

    static const std::wstring& log() { return anti_virus().log_file; }

    void start(const std::map<std::wstring, std::wstring>& environment)
    {
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"", environment);
        window_ = tray_test::wait_until_started(*tray_, anti_virus(), false);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
    }

    // suite.cfg of the anti-virus edition as the installer writes it, with these members.
    static void install_suite(const std::string& description)
    {
        ASSERT_EQ(0, tray_test::write_settings({L"install", L"cnpro"}, description));
    }

    test_support::temp_folder files_;
    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
};

TEST_F(tray_notifications, msg_shows_the_installed_template_with_the_test_message)
{
    const std::wstring trace = files_.file(L"notification.txt");
    start({{L"NOTIFICATION_TRACE", trace}});
    tray_process second(anti_virus().program, L"/msg");
    ASSERT_EQ(0, second.wait(long_wait)) << tray_test::log_dump(log());
    ASSERT_TRUE(wait_for_lines(trace, 1)) << tray_test::log_dump(log());

    // The template line by line, each line ending in a line feed, its placeholder filled.
    const std::string message = "This is a test message. Have a nice day.";
    const std::string bytes =
        test_support::read_shared(anti_virus().program_folder + L"html\\tray_notification.html");
    std::string html;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        html += line + "\n";
        start = end + 1;
    }
    const size_t placeholder = html.find("|MessageText|");
    ASSERT_NE(std::string::npos, placeholder) << html;
    html.replace(placeholder, 13, message);
    EXPECT_EQ(std::string::npos, html.find("|MessageText|")) << "the placeholder once";
    EXPECT_EQ(
        "show_html_notification(html=" + trace_quoted(html) +
            ", folder=\"C:\\\\Program Files\\\\Vantors\\\\Corvane\\\\HTML\", text=\"\", seconds=10) = 1",
        lines_of(trace)[0]);

    HWND shown = window_driver::wait_for_window(L"NotificationWindowClass", tray_->id(), long_wait);
    ASSERT_NE(nullptr, shown);
    const auto* text = qlhtml_test::find_by_id(qlhtml_test::snapshot(shown), L"message");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(tray_test::utf8(text->text), message);
}

// A finished definitions update is told once, with the next settings' definitions date;
// settings without a finished update before them, or after "no update available", tell
// nothing.
TEST_F(tray_notifications, new_definitions_are_told_once_with_their_date_after_a_finished_update)
{
    standins::engine::tests::engine_host engine;
    const std::wstring trace = files_.file(L"notification.txt");
    start({{L"NOTIFICATION_TRACE", trace}});
    const auto fire = [&](const std::vector<std::vector<std::wstring>>& messages) {
        for (auto words : messages) {
            words.insert(words.begin(), L"fire");
            engine.control(words);
        }
        ASSERT_TRUE(tray_test::sync_with_engine(engine, anti_virus())) << tray_test::log_dump(log());
    };
    // 2026-03-04 12:00 UTC: the same day in every time zone within 12 hours of it.
    const std::wstring definitions_date = L"engine_def_date=1772625600";
    fire({{L"settings"}, {L"update-state", L"3"}, {L"settings"}});
    fire({{L"update-state", L"6"}, {L"settings", definitions_date}});
    ASSERT_TRUE(wait_for_lines(trace, 1)) << tray_test::log_dump(log());
    fire({{L"settings"}});
    const std::vector<std::string> told = lines_of(trace);
    ASSERT_EQ(1u, told.size());
    const size_t text = told[0].find("New threat definitions from ");
    ASSERT_NE(std::string::npos, text) << told[0];
    const size_t end = told[0].find(" have been installed. Norvik Anti-Virus is up to date.", text);
    ASSERT_NE(std::string::npos, end) << told[0];
    const std::string date = told[0].substr(text + 28, end - text - 28);
    EXPECT_NE(std::string::npos, date.find("2026")) << date;
    EXPECT_NE(std::string::npos, date.find('4')) << date;
}

// The helper gets suite.cfg's messaging data as exactly one argument, once per new value;
// empty data starts nothing.
TEST_F(tray_notifications, the_messaging_helper_starts_once_per_new_messaging_data)
{
    const std::wstring recorded = files_.file(L"recorded.txt");
    const std::string helper = "\"C:\\Program Files (x86)\\NorvikAntiVirus\\MsgSys\\MsgSys.exe\"";
    install_suite("m_msg_system_data = abc\n");
    start({{L"STANDIN_RECORD_FILE", recorded}});
    ASSERT_TRUE(wait_for_lines(recorded, 1)) << tray_test::log_dump(log());
    EXPECT_EQ(helper + " \"abc\"", lines_of(recorded)[0]);

    const std::string skipped = "run_msgsys. skeep running msgsys (command_line == previous_command_line).";
    install_suite("m_msg_system_data = abc\n");
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), skipped)) << tray_test::log_dump(log());
    EXPECT_EQ(' ', tray_test::log_line_level(log(), skipped));
    EXPECT_EQ(1u, lines_of(recorded).size());

    // Quotes and a trailing backslash reach the helper as they stand.
    install_suite("m_msg_system_data = say \"hi\" C:\\d\\\n");
    ASSERT_TRUE(wait_for_lines(recorded, 2)) << tray_test::log_dump(log());
    EXPECT_EQ(helper + " \"say \\\"hi\\\" C:\\d\\\\\"", lines_of(recorded)[1]);

    // Empty data starts nothing; the next data does.
    install_suite("");
    install_suite("m_msg_system_data = next\n");
    ASSERT_TRUE(wait_for_lines(recorded, 3)) << tray_test::log_dump(log());
    EXPECT_EQ(helper + " \"next\"", lines_of(recorded)[2]);
    install_suite("");
}

// With messaging turned off in product.cfg the helper starts neither at start-up nor when
// suite.cfg changes; turned on again, the next change starts it.
TEST_F(tray_notifications, the_messaging_helper_never_starts_while_messaging_is_off)
{
    const std::wstring recorded = files_.file(L"recorded.txt");
    ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, "m_is_enabled_toolkit_messaging = 0\n"));
    install_suite("m_msg_system_data = abc\n");
    start({{L"STANDIN_RECORD_FILE", recorded}});
    install_suite("m_msg_system_data = changed\n");
    Sleep(2000);
    EXPECT_TRUE(lines_of(recorded).empty()) << tray_test::log_dump(log());

    ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, "m_is_enabled_toolkit_messaging = 1\n"));
    install_suite("m_msg_system_data = on\n");
    ASSERT_TRUE(wait_for_lines(recorded, 1)) << tray_test::log_dump(log());
    EXPECT_EQ(1u, lines_of(recorded).size());
    EXPECT_EQ("\"C:\\Program Files (x86)\\NorvikAntiVirus\\MsgSys\\MsgSys.exe\" \"on\"",
              lines_of(recorded)[0]);
    install_suite("");
}

} // namespace
