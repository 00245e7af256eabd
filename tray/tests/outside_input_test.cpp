// Black-box tests of what any process on the desktop can do to the running tray: post
// or send its windows any message, among them the registered action message and any
// command line through WM_COPYDATA. The tray must neither crash nor lose its log over
// it, must change nothing it was not asked to by its user, and must go on taking commands.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_virus;
using tray_test::tray_process;

constexpr DWORD long_wait = 60000;

// The kernel name of a settings file's mutex, as every product process builds it.
std::string settings_mutex_name(const std::wstring& path)
{
    std::string name = tray_test::utf8(path);
    for (char& c : name)
        if (c == '\\') c = '*';
    return "Global\\" + name;
}

class outside_input : public ::testing::Test {
protected:
    void SetUp() override { tray_test::reset_user_state(); }

    void TearDown() override
    {
        tray_.reset();
        engine_.reset();
        tray_test::reset_user_state();
    }

    // Starts the tray, with an engine host of the test's own when `connected`, and waits
    // until it has built everything (and entered working mode).
    void start(bool connected = false)
    {
        if (connected) engine_.emplace();
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"");
        window_ = tray_test::wait_until_started(*tray_, anti_virus(), connected);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
        icon_ = window_driver::find_window(L"SystemTrayIconWindowClass", tray_->id());
        ASSERT_NE(nullptr, icon_);
    }

    const std::wstring& log() const { return anti_virus().log_file; }

    // The engine calls a tray makes only when its user asks for them.
    size_t user_engine_calls() const
    {
        size_t count = 0;
        for (const char* entry :
             {"DULM_deactivate_protection", "DULM_activate_protection", "DULM_set_schedule_settings",
              "DULM_stop_scanning", "DULM_start_scanning", "DULM_start_updating"})
            count += tray_test::engine_calls(*engine_, entry).size();
        return count;
    }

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

    std::optional<engine_host> engine_;
    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
    HWND icon_ = nullptr;
};

TEST_F(outside_input, a_posted_menu_command_chooses_no_entry)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    // Every id the menu could have given an entry, posted to every menu window of the tray
    // while its user has the menu open, and again after the user closed it.
    const auto post_commands = [this] {
        for (HWND menu_window : window_driver::find_windows(L"SystemMenuWindowClass", tray_->id()))
            for (WPARAM id = 0; id < 16; ++id) window_driver::post_message(menu_window, WM_COMMAND, id, 0);
    };
    ASSERT_TRUE(tray_test::post_icon_notification(icon_, WM_RBUTTONUP));
    HWND menu = tray_test::wait_for_menu(tray_->id());
    ASSERT_NE(nullptr, menu) << tray_test::log_dump(log());
    post_commands();
    Sleep(500);
    ASSERT_TRUE(window_driver::post_message(menu, WM_KEYDOWN, VK_ESCAPE, 0));
    ASSERT_TRUE(tray_test::wait_until_menu_closed(menu));
    post_commands();
    // Every message posted before the engine's is handled when the tray logs that.
    ASSERT_TRUE(tray_test::sync_with_engine(*engine_, anti_virus())) << tray_test::log_dump(log());

    EXPECT_EQ(0u, user_engine_calls()) << engine_->trace_file_text();
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>0</m_game_mode>"))
        << tray_test::product_settings(anti_virus());
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "popup menu: ")) << tray_test::log_dump(log());
    expect_alive_and_quit();
}

// A forged arrival and a forged click on the balloon: only a drive that is there, of a
// kind the product scans, is queued, and it is checked again when the click comes.
TEST_F(outside_input, a_forged_drive_arrival_and_balloon_click_scan_no_drive_that_is_not_to_be_scanned)
{
    // Y: is a network drive (run_installed --network-drive); network drives are scanned
    // when product.cfg says so, and the test takes that back before the click.
    ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, "m_scan_network_drives = 1\n"));
    ASSERT_NO_FATAL_FAILURE(start(true));
    struct forged {
        char letter;
        std::string logged;
    };
    const forged arrivals[] = {
        {'Q', "Device inserted: drive Q: is not there or not a drive to scan, ignored"},
        {'Y', "Device inserted: queueing drive Y:"},
    };
    for (const auto& a : arrivals) {
        ASSERT_TRUE(window_driver::send_volume_change(window_, window_driver::volume_change::arrival,
                                                      1u << (a.letter - 'A'), long_wait));
        EXPECT_TRUE(tray_test::has_log_line(log(), a.logged)) << a.logged << "\n"
                                                              << tray_test::log_dump(log());
    }
    ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, "m_scan_network_drives = 0\n"));
    ASSERT_TRUE(tray_test::post_icon_notification(icon_, 0x405)); // NIN_BALLOONUSERCLICK
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log(), "Tray clicked: drive Y: is gone or not a drive to scan, not scanned"))
        << tray_test::log_dump(log());
    // Not even an empty scan, and the other edition's tray may take the next arrival.
    ASSERT_TRUE(tray_test::sync_with_engine(*engine_, anti_virus())) << tray_test::log_dump(log());
    EXPECT_EQ(0u, user_engine_calls()) << engine_->trace_file_text();
    HANDLE device_mutex =
        OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"Global\\cn_kst_inserted_devices_popup_mutex");
    ASSERT_NE(nullptr, device_mutex);
    EXPECT_NE(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(device_mutex, 0));
    ReleaseMutex(device_mutex);
    CloseHandle(device_mutex);
    expect_alive_and_quit();
}

// A process that makes the name of the user's settings mutex first and holds it, or
// makes it with a DACL that lets nobody in: the settings access the tray's GUI thread
// makes fails with an error in the log instead of waiting for good.
TEST_F(outside_input, a_squatted_settings_mutex_costs_a_logged_error_not_a_frozen_tray)
{
    const std::string product_mutex = settings_mutex_name(anti_virus().user_folder + L"product.cfg");
    SECURITY_DESCRIPTOR nobody;
    ASSERT_TRUE(InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
    ACL empty;
    ASSERT_TRUE(InitializeAcl(&empty, sizeof(empty), ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES locked_out{sizeof(locked_out), &nobody, FALSE};
    const struct {
        SECURITY_ATTRIBUTES* security;
        std::string logged;
    } cases[] = {
        {nullptr, "Tray window: exception: [" + product_mutex + " is held by another process"},
        {&locked_out, "Tray window: exception: [OpenMutex returned 0x00000005]"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start());
        HANDLE squatted = CreateMutexA(c.security, TRUE, product_mutex.c_str());
        ASSERT_NE(nullptr, squatted);
        // "/translate" reads product.cfg on the tray's GUI thread.
        tray_process second(anti_virus().program, L"/translate");
        EXPECT_EQ(0, second.wait(long_wait));
        EXPECT_TRUE(tray_test::wait_for_log_line_starting(log(), c.logged)) << c.logged << "\n"
                                                                            << tray_test::log_dump(log());
        ReleaseMutex(squatted);
        CloseHandle(squatted);
        expect_alive_and_quit();
        tray_test::reset_user_state();
    }
}

TEST_F(outside_input, a_flood_of_taskbar_created_re_adds_the_icon_once_and_holds_up_nothing)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const std::string re_added = "The notification area was re-created: the icon is added again";
    const ULONGLONG begin = GetTickCount64();
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(window_driver::post_registered_message(window_, L"TaskbarCreated"));
        // The window's own timers, forged: none re-adds the icon on its own.
        ASSERT_TRUE(window_driver::post_message(window_, WM_TIMER, 1 + i % 8, 0));
    }
    // An engine message queued behind the flood is handled as if there were none (each
    // re-add costs a new icon window, and 500 of them took minutes).
    ASSERT_TRUE(tray_test::sync_with_engine(*engine_, anti_virus())) << tray_test::log_dump(log());
    const ULONGLONG elapsed = GetTickCount64() - begin;
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), re_added)) << tray_test::log_dump(log());
    // At most one re-add per delay while the flood lasted, and one after it.
    EXPECT_LE(tray_test::count_log_lines(log(), re_added), static_cast<int>(elapsed / 250 + 2))
        << elapsed << " ms\n"
        << tray_test::log_dump(log());
    EXPECT_NE(nullptr, window_driver::wait_for_window(L"SystemTrayIconWindowClass", tray_->id(), long_wait));
    EXPECT_EQ(0u, user_engine_calls()) << engine_->trace_file_text();
    expect_alive_and_quit();
}

// Sets environment variables of this process (inherited by the tray and what it starts)
// for the test's time.
class scoped_environment {
public:
    explicit scoped_environment(std::vector<std::pair<std::wstring, std::wstring>> values)
        : values_(std::move(values))
    {
        for (const auto& v : values_) SetEnvironmentVariableW(v.first.c_str(), v.second.c_str());
    }
    ~scoped_environment()
    {
        for (const auto& v : values_) SetEnvironmentVariableW(v.first.c_str(), nullptr);
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::vector<std::pair<std::wstring, std::wstring>> values_;
};

TEST_F(outside_input, a_flood_of_update_commands_starts_no_launcher_while_one_runs)
{
    test_support::temp_folder records;
    const std::wstring recorded = records.file(L"recorded.txt");
    // The suite launcher (a recorder) stays running for a while after it started.
    scoped_environment environment(
        {{L"STANDIN_RECORD_FILE", recorded}, {L"STANDIN_RECORD_LINGER_MS", L"20000"}});
    ASSERT_NO_FATAL_FAILURE(start(true));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(window_driver::send_copydata(window_, L"/update"));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/msg"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /msg"))
        << tray_test::log_dump(log());
    EXPECT_EQ(49, tray_test::count_log_lines(
                      log(), "The suite launcher of the update is still running: not started again"))
        << tray_test::log_dump(log());
    ASSERT_TRUE(tray_test::wait_for_recorded_lines(recorded, 1));
    EXPECT_EQ(1u, tray_test::recorded_lines(recorded).size());
    expect_alive_and_quit();
}

TEST_F(outside_input, a_posted_action_message_carries_nothing_the_tray_would_run)
{
    ASSERT_NO_FATAL_FAILURE(start());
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
    ASSERT_NO_FATAL_FAILURE(start());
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

TEST_F(outside_input, a_flood_of_large_commands_leaves_what_came_before_in_the_log_copy)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Each command is logged twice, shortened to about 1 KiB: 600 of them pass the
    // log's 1 MiB limit once, not twice.
    const std::wstring large = L"/" + std::wstring(4000, L'f');
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(window_driver::send_copydata(window_, large));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/msg"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "processing command line: /msg"))
        << tray_test::log_dump(log());
    EXPECT_FALSE(tray_test::has_log_line(log(), "Tray application version: 7.5.149.2"));
    const std::wstring copy =
        log().substr(0, log().size() - std::wstring(L".log.txt").size()) + L".1.log.txt";
    EXPECT_TRUE(tray_test::has_log_line(copy, "Tray application version: 7.5.149.2"))
        << tray_test::log_dump(copy);
    expect_alive_and_quit();
}

TEST_F(outside_input, control_characters_in_a_command_line_are_logged_escaped_and_whole)
{
    ASSERT_NO_FATAL_FAILURE(start());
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
