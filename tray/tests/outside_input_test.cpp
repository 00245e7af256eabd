// Black-box tests of what any process on the desktop can send the running tray: the
// registered action message, any command line through WM_COPYDATA. The tray must
// neither crash nor lose its log over it, and must go on taking commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using tray_test::anti_virus;
using tray_test::tray_process;

constexpr DWORD long_wait = 60000;

class outside_input : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"");
        window_ = window_driver::wait_for_window(anti_virus().window_class, tray_->id(), long_wait);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
        ASSERT_TRUE(tray_test::wait_for_log_line(log(), "DBG. is_cnk=0")) << tray_test::log_dump(log());
    }

    void TearDown() override
    {
        tray_.reset();
        tray_test::reset_user_state();
    }

    const std::wstring& log() const { return anti_virus().log_file; }

    // The tray still takes a sent command and a forwarded one: "/quit" from a second
    // start ends it with 0.
    void expect_alive_and_quit()
    {
        ASSERT_TRUE(tray_->running()) << tray_test::log_dump(log());
        ASSERT_TRUE(window_driver::send_copydata(window_, L"/msg")) << tray_test::log_dump(log());
        EXPECT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /msg"));
        tray_process second(anti_virus().program, L"/quit");
        EXPECT_EQ(0, second.wait(long_wait));
        EXPECT_EQ(0, tray_->wait(long_wait)) << tray_test::log_dump(log());
    }

    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
};

TEST_F(outside_input, a_posted_action_message_carries_nothing_the_tray_would_run)
{
    // Parameters that an action pointer taken from the message would make fatal.
    const unsigned long long forged[] = {0x41414141, 0x10, 0x7fff0000, 0x140000000};
    for (unsigned long long lparam : forged)
        ASSERT_TRUE(window_driver::post_registered_message(window_, L"TRAY_ACTION_MSG", 0,
                                                           static_cast<LPARAM>(lparam)));
    ASSERT_TRUE(window_driver::post_registered_message(window_, L"TRAY_ACTION_MSG", 0x41414141, 0x41414141));
    expect_alive_and_quit();
}

TEST_F(outside_input, a_huge_command_line_is_logged_shortened_and_the_log_keeps_its_history)
{
    // One word, so the line about the unknown command is as long as it can be.
    const std::wstring huge = L"/" + std::wstring(599999, L'a');
    ASSERT_TRUE(window_driver::send_copydata(window_, huge));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/msg"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /msg"))
        << tray_test::log_dump(log());

    const std::string first = "/" + std::string(1023, 'a');
    EXPECT_TRUE(
        tray_test::has_log_line(log(), "processing command line: " + first + " ... (600000 characters)"));
    EXPECT_TRUE(tray_test::has_log_line(log(), "specified command is not recognized: " + first +
                                                   " ... (600000 characters)"));
    // Nothing earlier was lost to the size limit.
    EXPECT_TRUE(tray_test::has_log_line(log(), "Tray application version: 7.5.149.2"));
    EXPECT_TRUE(tray_test::has_log_line(log(), "DBG. is_cn =1"));
    expect_alive_and_quit();
}

TEST_F(outside_input, control_characters_in_a_command_line_are_logged_escaped_and_whole)
{
    struct sent {
        std::wstring line;
        std::string logged;
    };
    const sent cases[] = {
        {std::wstring(L"/msg\0\0\0/quit", 12), "processing command line: /msg\\0\\0\\0/quit"},
        {L"/x\r\n2026/01/01 00:00:00 !  forged",
         "processing command line: /x\\r\\n2026/01/01 00:00:00 !  forged"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(window_driver::send_copydata(window_, c.line));
        EXPECT_TRUE(tray_test::wait_for_log_line(log(), c.logged)) << c.logged << "\n"
                                                                   << tray_test::log_dump(log());
    }
    // The "/quit" after the zeros is not a command of its own.
    expect_alive_and_quit();
}

} // namespace
