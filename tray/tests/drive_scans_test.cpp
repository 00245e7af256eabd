// Black-box tests of the scans the installed trays start without the main window: arrived
// drives (volume arrivals sent to the tray's window, the balloon's click and time-out
// posted to its icon, both editions' trays sharing the device mutex) and the paths of
// "/scan" commands, gathered and scanned together by the stand-in engine.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_spyware;
using tray_test::anti_virus;
using tray_test::tray_process;
using window_driver::volume_change;

constexpr DWORD long_wait = 60000;
constexpr UINT icon_message = WM_USER + 1;
constexpr LPARAM balloon_click = 0x405;   // NIN_BALLOONUSERCLICK
constexpr LPARAM balloon_timeout = 0x404; // NIN_BALLOONTIMEOUT

constexpr DWORD drive(char letter)
{
    return 1u << (letter - 'A');
}

// A path as the engine's trace writes it, backslashes doubled.
std::string traced(const std::wstring& path)
{
    std::string text;
    for (char c : tray_test::utf8(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return text;
}

const wchar_t* const device_mutex_name = L"Global\\cn_kst_inserted_devices_popup_mutex";

const std::string new_drive_balloon =
    "Balloon: [New drive detected] [Click here to scan the new drive for threats.]";

class tray_drive_scans : public ::testing::Test {
protected:
    struct tray {
        const tray_test::edition* edition = nullptr;
        std::unique_ptr<tray_process> process;
        HWND window = nullptr;
        HWND icon = nullptr;
        const std::wstring& log() const { return edition->log_file; }
    };

    void SetUp() override { tray_test::reset_user_state(); }

    void TearDown() override
    {
        anti_virus_.process.reset();
        anti_spyware_.process.reset();
        tray_test::reset_user_state();
    }

    // Starts the edition's tray and waits until it has built everything and, when asked,
    // until it is connected to the engine.
    static void start(tray& t, const tray_test::edition& e, bool connected = true)
    {
        t.edition = &e;
        t.process = std::make_unique<tray_process>(e.program, L"");
        t.window = tray_test::wait_until_started(*t.process, e, connected);
        ASSERT_NE(nullptr, t.window) << tray_test::log_dump(e.log_file);
        t.icon = window_driver::find_window(L"SystemTrayIconWindowClass", t.process->id());
        ASSERT_NE(nullptr, t.icon);
    }

    // Sent, so the tray has handled the arrival when this returns.
    static void arrive(const tray& t, DWORD mask)
    {
        ASSERT_TRUE(window_driver::send_volume_change(t.window, volume_change::arrival, mask, long_wait));
    }
    static void remove(const tray& t, DWORD mask)
    {
        ASSERT_TRUE(window_driver::send_volume_change(t.window, volume_change::removal, mask, long_wait));
    }

    // Posted as the shell does.
    static void notify_icon(const tray& t, LPARAM event)
    {
        ASSERT_TRUE(window_driver::post_message(t.icon, icon_message, 0, event));
    }

    // Polls until no tray holds the device mutex (taken and given back at once here);
    // false after the time.
    static bool wait_until_device_mutex_free()
    {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, device_mutex_name);
        if (!mutex) return false;
        bool free = false;
        for (int i = 0; i < 1200 && !free; ++i) {
            const DWORD result = WaitForSingleObject(mutex, 0);
            free = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
            if (free)
                ReleaseMutex(mutex);
            else
                Sleep(50);
        }
        CloseHandle(mutex);
        return free;
    }

    static void expect_queued(const tray& t, char letter)
    {
        const std::string line = std::string("Device inserted: queueing drive ") + letter + ":";
        EXPECT_TRUE(tray_test::has_log_line(t.log(), line)) << line << "\n" << tray_test::log_dump(t.log());
    }

    static int refused(const tray& t)
    {
        return tray_test::count_log_lines(
            t.log(), "Device inserted: didn't get mutex, device insertion is handled by opposite tray");
    }

    // product.cfg of the anti-virus edition written before its tray starts.
    static void write_product(const std::string& description)
    {
        ASSERT_EQ(0, tray_test::write_settings({L"product", L"cnpro"}, description));
    }

    tray anti_virus_;
    tray anti_spyware_;
};

TEST_F(tray_drive_scans, two_arrivals_give_one_balloon_and_its_click_scans_both_drives)
{
    engine_host engine;
    start(anti_virus_, anti_virus());
    arrive(anti_virus_, drive('E'));
    arrive(anti_virus_, drive('F'));
    const std::wstring& log = anti_virus_.log();
    const std::vector<std::string> expected = {
        "Volume E inserted",
        "Device inserted: queueing drive E:",
        new_drive_balloon,
        "Volume F inserted",
        "Device inserted: queueing drive F:",
        "Device inserted: the balloon already on display",
    };
    int previous = -1;
    for (const auto& line : expected) {
        const int at = tray_test::log_line_index(log, line);
        EXPECT_GT(at, previous) << line << "\n" << tray_test::log_dump(log);
        previous = at;
    }
    EXPECT_EQ(1, tray_test::count_log_lines(log, new_drive_balloon));

    notify_icon(anti_virus_, balloon_click);
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "Tray clicked: scanning E:\\ F:\\"))
        << tray_test::log_dump(log);
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_scanning", 1))
        << engine.trace_file_text();
    const std::string call = tray_test::engine_calls(engine, "DULM_start_scanning")[0];
    EXPECT_NE(std::string::npos, call.find("E:\\")) << call;
    EXPECT_NE(std::string::npos, call.find("F:\\")) << call;

    // The click emptied the queue and gave the mutex back: once the scan is over, the
    // next arrival is announced again.
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "av::scan_finsihed")) << tray_test::log_dump(log);
    EXPECT_TRUE(wait_until_device_mutex_free());
    arrive(anti_virus_, drive('G'));
    EXPECT_EQ(2, tray_test::count_log_lines(log, new_drive_balloon)) << tray_test::log_dump(log);
}

TEST_F(tray_drive_scans, a_new_drive_balloon_that_could_not_be_shown_is_shown_at_the_next_arrival)
{
    engine_host engine;
    start(anti_virus_, anti_virus());
    const std::wstring& log = anti_virus_.log();
    // Another process removes the icon: the shell refuses the balloon.
    NOTIFYICONDATAW removed = {};
    removed.cbSize = sizeof(removed);
    removed.hWnd = anti_virus_.icon;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &removed));
    arrive(anti_virus_, drive('E'));
    expect_queued(anti_virus_, 'E');
    EXPECT_TRUE(tray_test::has_log_line_starting(log, "showBalloonTip: Shell_NotifyIcon returned false"))
        << tray_test::log_dump(log);

    // A new task bar brings the icon back; the next arrival announces both drives.
    const HWND old_icon = anti_virus_.icon;
    ASSERT_TRUE(window_driver::post_registered_message(anti_virus_.window, L"TaskbarCreated"));
    ASSERT_TRUE(window_driver::wait_until_gone(old_icon, long_wait));
    anti_virus_.icon =
        window_driver::wait_for_window(L"SystemTrayIconWindowClass", anti_virus_.process->id(), long_wait);
    ASSERT_NE(nullptr, anti_virus_.icon);
    arrive(anti_virus_, drive('F'));
    EXPECT_EQ(0, tray_test::count_log_lines(log, "Device inserted: the balloon already on display"))
        << tray_test::log_dump(log);
    EXPECT_EQ(2, tray_test::count_log_lines(log, new_drive_balloon)) << tray_test::log_dump(log);
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log, "showBalloonTip: Shell_NotifyIcon returned false"));
    notify_icon(anti_virus_, balloon_click);
    EXPECT_TRUE(tray_test::wait_for_log_line(log, "Tray clicked: scanning E:\\ F:\\"))
        << tray_test::log_dump(log);
}

// The device mutex is held once for all queued drives, so one time-out, click or last
// removal hands it to the other edition's tray.
TEST_F(tray_drive_scans, both_editions_share_arrivals_through_one_mutex_that_each_gives_back_once)
{
    engine_host engine;
    start(anti_virus_, anti_virus());
    start(anti_spyware_, anti_spyware());

    arrive(anti_virus_, drive('E'));
    expect_queued(anti_virus_, 'E');
    arrive(anti_spyware_, drive('E'));
    EXPECT_EQ(1, refused(anti_spyware_)) << tray_test::log_dump(anti_spyware_.log());
    arrive(anti_virus_, drive('F')); // the anti-virus tray already holds it
    expect_queued(anti_virus_, 'F');

    notify_icon(anti_virus_, balloon_timeout);
    ASSERT_TRUE(wait_until_device_mutex_free()) << tray_test::log_dump(anti_virus_.log());
    // One message announcing two drives: both are queued, the lowest first.
    arrive(anti_spyware_, drive('G') | drive('H'));
    expect_queued(anti_spyware_, 'G');
    expect_queued(anti_spyware_, 'H');
    EXPECT_LT(tray_test::log_line_index(anti_spyware_.log(), "Device inserted: queueing drive G:"),
              tray_test::log_line_index(anti_spyware_.log(), "Device inserted: queueing drive H:"));
    EXPECT_EQ(1, tray_test::count_log_lines(anti_spyware_.log(), new_drive_balloon));

    // A removal gives the mutex back only when no drive stays queued; a tray that does
    // not hold it gives nothing back.
    remove(anti_virus_, drive('G'));
    remove(anti_spyware_, drive('G'));
    arrive(anti_virus_, drive('J'));
    EXPECT_EQ(1, refused(anti_virus_)) << tray_test::log_dump(anti_virus_.log());
    remove(anti_spyware_, drive('H'));
    EXPECT_TRUE(tray_test::has_log_line(anti_spyware_.log(), "Volume H removed"));
    arrive(anti_virus_, drive('K'));
    expect_queued(anti_virus_, 'K');
    EXPECT_EQ(1, refused(anti_virus_));
    EXPECT_EQ(std::string::npos, tray_test::log_dump(anti_virus_.log()).find("inserted-devices mutex"))
        << tray_test::log_dump(anti_virus_.log());
}

TEST_F(tray_drive_scans, no_drive_is_queued_in_game_mode_or_while_a_scan_runs)
{
    write_product("m_game_mode = 1\n");
    engine_host engine;
    start(anti_virus_, anti_virus());
    const std::wstring& log = anti_virus_.log();
    arrive(anti_virus_, drive('E'));
    EXPECT_TRUE(tray_test::has_log_line(log, "Device inserted: game mode")) << tray_test::log_dump(log);

    // Out of game mode, with a scan held at its first object by the engine.
    write_product("m_game_mode = 0\n"); // the tray reads the changed file
    test_support::temp_folder folder;
    standins::engine::tests::write_file(folder.file(L"slow.txt"), "clean");
    engine.control({L"scan-delay", L"60000"});
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/scan " + folder.file(L"slow.txt")));
    ASSERT_TRUE(
        tray_test::wait_for_log_line(log, "Scanning service state changed: scanning files", long_wait))
        << tray_test::log_dump(log);
    arrive(anti_virus_, drive('F'));
    EXPECT_TRUE(tray_test::has_log_line(log, "Device inserted: already scanning"))
        << tray_test::log_dump(log);

    // A "/scan" that meets the running scan is told and dropped.
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/scan " + folder.file(L"other.txt")));
    EXPECT_TRUE(tray_test::wait_for_log_line(log, "Scanning in progress! Can't scan at the moment"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log,
        "Balloon: [Norvik Anti-Virus] [A scan is already running. Please try again when it has finished.]"))
        << tray_test::log_dump(log);
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log, "Device inserted: queueing"));
    EXPECT_EQ(0, tray_test::count_log_lines(log, new_drive_balloon));
    EXPECT_EQ(1u, tray_test::engine_calls(engine, "DULM_start_scanning").size());
}

// Commands forwarded before the engine connects wait; once it is there, the paths of
// every "/scan" are scanned together, each once and in order, and the scan ends with
// a summary balloon and the counters in product.cfg.
TEST_F(tray_drive_scans, scan_commands_are_gathered_into_one_scan_with_a_summary)
{
    test_support::temp_folder folder;
    standins::engine::tests::write_file(folder.file(L"c.txt"), "clean");
    standins::engine::tests::write_file(folder.file(L"a.com"), standins::engine::tests::infected_bytes());
    standins::engine::tests::write_file(folder.file(L"b.txt"), "clean");
    engine_host engine(false);
    start(anti_virus_, anti_virus(), false);
    const std::wstring& log = anti_virus_.log();
    for (const wchar_t* name : {L"c.txt", L"a.com", L"b.txt"}) {
        tray_process second(anti_virus().program, L"/scan " + folder.file(name));
        EXPECT_EQ(0, second.wait(long_wait));
        Sleep(300);
    }
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "processing command line: /scan " +
                                                      tray_test::utf8(folder.file(L"b.txt"))));
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log, "Processing scan files queue:"));

    engine.start();
    const std::string queue = "Processing scan files queue:\n\n" + tray_test::utf8(folder.file(L"a.com")) +
                              "\n" + tray_test::utf8(folder.file(L"b.txt")) + "\n" +
                              tray_test::utf8(folder.file(L"c.txt"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log, queue)) << tray_test::log_dump(log);
    const std::string summary = "Balloon: [Norvik Anti-Virus] [Scan complete: 3 objects scanned in 00:00:";
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log, summary)) << tray_test::log_dump(log);
    EXPECT_LT(
        tray_test::log_line_index(log, "Scanning service connection established, entering working mode"),
        tray_test::log_line_index(log, queue));
    EXPECT_LT(tray_test::log_line_index(log, queue), tray_test::log_line_index(log, "Launching scan..."));
    EXPECT_LT(
        tray_test::log_line_index(log, "Launching scan..."),
        tray_test::log_line_index(log, "process_scan_files_queue(): Detect viruses 1, detect spyware 1"));
    for (const auto& line : tray_test::log_lines(log)) {
        if (line.compare(0, summary.size(), summary) != 0) continue;
        const std::string end = "\\nThreats found: 1.]";
        ASSERT_GT(line.size(), end.size());
        EXPECT_EQ(end, line.substr(line.size() - end.size())) << line;
    }
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log, "Processing scan files queue:"));
    const auto scans = tray_test::engine_calls(engine, "DULM_start_scanning");
    ASSERT_EQ(1u, scans.size()) << engine.trace_file_text();
    const std::string paths = "paths=[\"" + traced(folder.file(L"a.com")) + "\", \"" +
                              traced(folder.file(L"b.txt")) + "\", \"" + traced(folder.file(L"c.txt")) +
                              "\"]";
    EXPECT_NE(std::string::npos, scans[0].find(paths)) << scans[0];
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_total_scanned>3</m_total_scanned>"))
        << tray_test::product_settings(anti_virus());
    EXPECT_TRUE(
        tray_test::wait_for_product_setting(anti_virus(), "<m_total_quarantined>1</m_total_quarantined>"))
        << tray_test::product_settings(anti_virus());

    // Connected: two commands that come together are one scan; quotes around a path and
    // blanks around it go, and a path given twice is scanned once.
    const std::wstring spaced = folder.file(L"with blank.txt");
    standins::engine::tests::write_file(spaced, "clean");
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/scan  \"" + spaced + L"\" \r\n"));
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/SCAN " + folder.file(L"b.txt")));
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/scan " + spaced));
    const std::string second_queue = "Processing scan files queue:\n\n" +
                                     tray_test::utf8(folder.file(L"b.txt")) + "\n" + tray_test::utf8(spaced);
    ASSERT_TRUE(tray_test::wait_for_log_line(log, second_queue)) << tray_test::log_dump(log);
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_scanning", 2))
        << engine.trace_file_text();
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(
        log, "Balloon: [Norvik Anti-Virus] [Scan complete: 2 objects scanned in 00:00:"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_total_scanned>5</m_total_scanned>"));
}

// A scan the engine refuses (one is still being cancelled) keeps its paths: the refusal
// is logged once with them, and they are scanned when the engine takes them.
TEST_F(tray_drive_scans, the_paths_of_a_refused_scan_wait_until_the_engine_takes_them)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"a.txt");
    standins::engine::tests::write_file(path, "clean");
    engine_host engine;
    start(anti_virus_, anti_virus());
    const std::wstring& log = anti_virus_.log();
    engine.control({L"result", L"DULM_start_scanning", L"1"});
    ASSERT_TRUE(window_driver::send_copydata(anti_virus_.window, L"/scan " + path));
    const std::string refused =
        "The engine refused the scan of " + tray_test::utf8(path) + "; asked again in a second:";
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log, refused)) << tray_test::log_dump(log);
    std::string refusal;
    for (const auto& line : tray_test::log_lines(log))
        if (line.compare(0, refused.size(), refused) == 0) refusal = line;
    EXPECT_EQ('!', tray_test::log_line_level(log, refusal));
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_scanning", 3))
        << engine.trace_file_text();
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log, refused)) << tray_test::log_dump(log);

    engine.control({L"result", L"DULM_start_scanning", L"0"});
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(
        log, "Balloon: [Norvik Anti-Virus] [Scan complete: 1 objects scanned in 00:00:"))
        << tray_test::log_dump(log);
    const auto scans = tray_test::engine_calls(engine, "DULM_start_scanning");
    EXPECT_NE(std::string::npos, scans.back().find("paths=[\"" + traced(path) + "\"]")) << scans.back();
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log, "Processing scan files queue:"));
}

} // namespace
