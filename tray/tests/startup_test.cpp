// Black-box tests of the tray program's start-up and single-instance rule: the installed
// programs, driven from outside through their command lines, windows and logs, with the
// stand-in engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using tray_test::tray_process;

// Milliseconds. It is an upper limit, so a passing test does not wait this long.
constexpr DWORD long_wait = 60000;

// The user state is reset before a test, so that log lines and settings left by an earlier run are
// not taken for its own, and again afterwards.
class tray_startup : public ::testing::Test {
protected:
    void SetUp() override { tray_test::reset_user_state(); }
    void TearDown() override { tray_test::reset_user_state(); }

    // Starts the edition's tray and waits for its window.
    HWND start_first(tray_process& tray, const tray_test::edition& e = anti_virus())
    {
        // The process id keeps a window of the same class in another process from being taken for
        // this tray's. On a time-out the result is null, so callers that need the window check it
        // with ASSERT.
        HWND window = window_driver::wait_for_window(e.window_class, tray.id(), long_wait);
        EXPECT_NE(nullptr, window) << tray_test::log_dump(e.log_file);
        return window;
    }

    // Ends a running tray the way a user's command does: a second instance with "/quit".
    void quit(tray_process& tray, const tray_test::edition& e = anti_virus())
    {
        // The second instance hands "/quit" over and ends by itself; then the running tray has to
        // end too. Both must return 0.
        tray_process second(e.program, L"/quit");
        EXPECT_EQ(0, second.wait(long_wait));
        EXPECT_EQ(0, tray.wait(long_wait)) << tray_test::log_dump(e.log_file);
    }

    // Expects the anti-virus tray's load-failure box, presses OK and returns the exit code.
    int load_failure(tray_process& tray)
    {
        window_driver::message_box box;
        // Without a box there is nothing to press, and -1 differs from the expected exit code of
        // 1.
        if (!window_driver::wait_for_message_box(tray.id(), long_wait, box)) {
            ADD_FAILURE() << "no message box\n" << tray_test::log_dump(anti_virus().log_file);
            return -1;
        }
        EXPECT_EQ(L"Norvik Anti-Virus", box.caption);
        EXPECT_EQ(L"Failed to load tray application. Check log files for details.", box.text);
        // The tray stays in its message box until OK is pressed, so the wait for its end has to
        // come afterwards.
        window_driver::press_ok(box.window);
        return tray.wait(long_wait);
    }
};

// The first line of the log that holds the text; empty when none does.
std::string log_line_with(const std::wstring& log, const std::string& text)
{
    for (const auto& line : tray_test::log_lines(log))
        if (line.find(text) != std::string::npos) return line;
    return std::string();
}

// For messages that must be logged exactly once. A line shorter than the searched start compares
// as unequal and adds 0.
int count_log_lines_starting(const std::wstring& log, const std::string& start)
{
    int count = 0;
    for (const auto& line : tray_test::log_lines(log)) count += line.compare(0, start.size(), start) == 0;
    return count;
}

// An installed file whose bytes are put back when the test ends, whatever took its place
// meanwhile (another file, a folder or nothing).
class restored_file {
public:
    // The file is read here, so the object has to be made before the test damages the file. A
    // failed assertion leaves the test early, but the destructor still puts the bytes back.
    explicit restored_file(std::wstring path) : path_(std::move(path)), bytes_(test_support::read_all(path_))
    {}
    ~restored_file()
    {
        // Takes away an empty folder that stands in the file's place, where writing would fail.
        // With a file or nothing there the call just fails, and the write replaces or creates the
        // file.
        RemoveDirectoryW(path_.c_str());
        test_support::write_all(path_, bytes_);
    }
    // A copy would write the bytes back a second time, possibly in the middle of a test.
    restored_file(const restored_file&) = delete;
    restored_file& operator=(const restored_file&) = delete;
    const std::wstring& path() const { return path_; }

private:
    // Declared before bytes_, because members are initialised in this order and bytes_ is read
    // from path_ after the parameter has been moved from.
    std::wstring path_;
    std::string bytes_;
};

// A text of the program's version resource (its first translation).
std::wstring version_text(const std::wstring& program, const std::wstring& name)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    // With no version resource the size is 0. The block is then empty and the check below returns
    // before anything reads it.
    std::vector<BYTE> block(size);
    if (!size || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()))
        return L"<no version resource>";
    WORD* translation = nullptr;
    UINT length = 0;
    // The entry holds pairs of words, a language and a code page. The first pair names the block
    // that contains the texts.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length))
        return L"<no translation>";
    std::wstring query = L"\\StringFileInfo\\";
    // Writes each word as four lower-case hex digits, highest first. The words 0x0409 and 0x04B0
    // give "040904b0": for 0x0409 the shifts 12, 8, 4 and 0 pick 0, 4, 0 and 9.
    for (WORD part : {translation[0], translation[1]})
        for (int shift = 12; shift >= 0; shift -= 4) query += L"0123456789abcdef"[(part >> shift) & 0xF];
    query += L"\\" + name;
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return L"<missing>";
    // The pointer leads into block, which ends with this function; the return type makes a copy of
    // the text first.
    return value;
}

// The two editions share the last three parts of the version and differ in the first, 7 and 4. The
// start-up tests expect the same numbers in the logs.
TEST(tray_programs, carry_the_company_and_their_editions_version_in_their_version_resource)
{
    EXPECT_EQ(L"Vantors", version_text(anti_virus().program, L"CompanyName"));
    EXPECT_EQ(L"7.5.149.2", version_text(anti_virus().program, L"ProductVersion"));
    EXPECT_EQ(L"Vantors", version_text(anti_spyware().program, L"CompanyName"));
    EXPECT_EQ(L"4.5.149.2", version_text(anti_spyware().program, L"ProductVersion"));
}

TEST_F(tray_startup, first_start_logs_its_version_and_edition_and_enters_working_mode_with_the_engine)
{
    // Started before the tray, so that the engine is there when the tray looks for it.
    standins::engine::tests::engine_host engine;
    tray_process tray(anti_virus().program, L"");
    const std::wstring& log = anti_virus().log_file;
    HWND window = start_first(tray);
    ASSERT_NE(nullptr, window);

    // Waiting for this line first lets the checks below read the log without waiting. They rely on
    // the tray writing those lines before it enters working mode.
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::has_log_line(log, "Tray application version: 7.5.149.2"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_cn =1"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_cns=0"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_kst=0"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_cnk=0"));
    // The engine client holds the first data back until all of it has come, then passes it
    // on at once; the state in it connects the tray.
    const int committed = tray_test::log_line_index(log, "Commit delayed callbacks");
    // A missing line has a negative index, which would pass the comparison below as being earlier,
    // so presence is checked first.
    ASSERT_GE(committed, 0) << tray_test::log_dump(log);
    EXPECT_LT(committed, tray_test::log_line_index(
                             log, "Scanning service connection established, entering working mode"));
    EXPECT_TRUE(tray_test::has_log_line(log, "Scanning service state changed: idle"))
        << tray_test::log_dump(log);
    quit(tray);
}

TEST_F(tray_startup, without_the_engine_host_the_tray_runs_and_waits_for_it)
{
    standins::engine::tests::engine_host engine(false); // named now, started later
    tray_process tray(anti_virus().program, L"");
    const std::wstring& log = anti_virus().log_file;
    ASSERT_NE(nullptr, start_first(tray));
    // The tests take this line as the sign that the tray is through its first log lines.
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0")) << tray_test::log_dump(log);
    // That something does not happen cannot be waited for, so a tray that wrongly reports a
    // connection gets a second in which to show it.
    Sleep(1000);
    EXPECT_FALSE(
        tray_test::has_log_line(log, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(log);

    // The same tray, without a restart, has to find the engine that comes up now.
    engine.start();
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(log);
    quit(tray);
}

TEST_F(tray_startup, a_second_start_without_a_command_line_sends_nothing_and_exits_with_0)
{
    tray_process first(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(first));
    const std::wstring& log = anti_virus().log_file;
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0"));

    tray_process second(anti_virus().program, L"");
    EXPECT_EQ(0, second.wait(long_wait));
    EXPECT_TRUE(tray_test::has_log_line(log, "Norvik Anti-Virus tray is already running"))
        << tray_test::log_dump(log);
    // Two sides of one rule: the second start must not say that it posts anything, and the first
    // must not log a command line, not even an empty one.
    EXPECT_FALSE(tray_test::has_log_line(log, "posting command line to the running instance"));
    EXPECT_FALSE(tray_test::has_log_line_starting(log, "processing command line: "));
    EXPECT_TRUE(first.running());
    quit(first);
}

TEST_F(tray_startup, a_second_start_hands_its_command_line_to_the_first_exactly)
{
    tray_process first(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(first));
    const std::wstring& log = anti_virus().log_file;

    // What the second start gets as its command line, and the line the first one has to log for
    // it, in UTF-8.
    struct forwarded {
        std::wstring line;
        std::string logged;
    };
    // The log is UTF-8, so U+00DC is expected as the bytes C3 9C and U+65E5 as E6 97 A5. The
    // literal is split after \x9C because the b that follows is a hex digit and would be read as
    // part of the escape.
    const forwarded cases[] = {
        {L"/scan \"C:\\a b\\x.txt\"", "processing command line: /scan \"C:\\a b\\x.txt\""},
        {L"/SCAN C:\\\u00dcbersicht\\\u65e5\u672c.txt", "processing command line: /SCAN C:\\\xC3\x9C"
                                                        "bersicht\\"
                                                        "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        // The program's own start skips the blanks in front; the rest arrives as it is.
        {L"  /product_update   trailing  ", "processing command line: /product_update   trailing  "},
    };
    for (const auto& c : cases) {
        tray_process second(anti_virus().program, c.line);
        EXPECT_EQ(0, second.wait(long_wait));
        // The line is written by the first tray while the exit code comes from the second process,
        // so the log may lag behind and has to be waited for.
        EXPECT_TRUE(tray_test::wait_for_log_line(log, c.logged)) << c.logged << "\n"
                                                                 << tray_test::log_dump(log);
    }
    EXPECT_TRUE(tray_test::has_log_line(log, "posting command line to the running instance"));
    // Each is a known command, whatever its case.
    EXPECT_FALSE(tray_test::has_log_line_starting(log, "specified command is not recognized"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(first.running());
    quit(first);
}

TEST_F(tray_startup, a_held_mutex_whose_tray_window_never_comes_is_an_error_and_exits_with_1)
{
    // Held by another process, which may be no tray at all.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, anti_virus().mutex_name.c_str());
    // This process holds the name but has no tray window, so a new start takes a tray to be
    // running and then looks for its window in vain.
    ASSERT_NE(nullptr, mutex);
    const std::wstring& log = anti_virus().log_file;
    // With and without a command line the start has to fail in the same way; the runs differ just
    // in the line about posting.
    for (const wchar_t* line : {L"/scan C:\\x.txt", L""}) {
        SCOPED_TRACE(tray_test::utf8(line));
        // Clears the log of the run before, whose lines would otherwise satisfy the checks of this
        // one.
        tray_test::reset_user_state();
        tray_process second(anti_virus().program, line);
        // It looks for the window for 10 s before it gives up.
        EXPECT_EQ(1, second.wait(long_wait)) << tray_test::log_dump(log);
        EXPECT_TRUE(tray_test::has_log_line(log, "Norvik Anti-Virus tray is already running"))
            << tray_test::log_dump(log);
        // True for "/scan C:\x.txt" and false for the empty line, so the posting line must be
        // there in the first run and absent in the second.
        EXPECT_EQ(*line != 0, tray_test::has_log_line(log, "posting command line to the running instance"));
        EXPECT_EQ('!', tray_test::log_line_level(log, "Unable to find running Norvik Anti-Virus tray window"))
            << tray_test::log_dump(log);
        EXPECT_EQ('!',
                  tray_test::log_line_level(log, "Norvik Anti-Virus_tray_mutex is held by a process that "
                                                 "shows no tray window; no tray is started"));
    }
    CloseHandle(mutex);
}

// Stands in for a tray that holds the mutex and makes its window only later.
class late_tray_window {
public:
    // Registers the class alone. Until create() is called there is no window to find, as with a
    // tray that is still loading.
    late_tray_window()
    {
        WNDCLASSEXW window_class = {};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &late_tray_window::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = anti_virus().window_class.c_str();
        RegisterClassExW(&window_class);
    }
    ~late_tray_window()
    {
        // The window has to go first, because a class cannot be unregistered while a window of it
        // exists.
        if (window_) DestroyWindow(window_);
        UnregisterClassW(anti_virus().window_class.c_str(), GetModuleHandleW(nullptr));
    }
    late_tray_window(const late_tray_window&) = delete;
    late_tray_window& operator=(const late_tray_window&) = delete;

    void create()
    {
        // No title, no size and not visible: a start that looks for the tray has to find it by its
        // class name.
        window_ = CreateWindowExW(0, anti_virus().window_class.c_str(), L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    // Runs the window's messages until the process ends or the time is up.
    void pump_until_ended(HANDLE process, DWORD timeout_ms)
    {
        // WM_COPYDATA from another process reaches the window procedure just while this thread
        // handles messages. A plain wait for the process would leave the sender without an answer.
        const ULONGLONG start = GetTickCount64();
        while (GetTickCount64() - start < timeout_ms) {
            // Returns at once when the process ends; otherwise it wakes on input or after 100 ms.
            // PeekMessageW then lets sent messages through to the procedure and takes out posted
            // ones, and the time limit is looked at again.
            if (MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) return;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
    }
    // Static because the window procedure is a static function and has no object to store the text
    // in. It keeps its value between tests, so it has to be cleared before use.
    static std::wstring received;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // The data is valid just while the message is handled, so it is copied. The length is
            // in bytes: "/scan C:\late.txt" has 17 characters and must come as 34 bytes. A
            // terminator sent along would become an 18th character and fail the comparison.
            received.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            // Tells the sender that the command line was taken.
            return TRUE;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    HWND window_ = nullptr;
};
std::wstring late_tray_window::received;

TEST_F(tray_startup, a_second_start_waits_for_the_window_of_a_tray_that_is_still_starting)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, anti_virus().mutex_name.c_str());
    ASSERT_NE(nullptr, mutex);
    late_tray_window first;
    late_tray_window::received.clear();
    tray_process second(anti_virus().program, L"/scan C:\\late.txt");
    // Long enough for the second start to look and find no window, and well within the 10 s for
    // which it goes on looking.
    Sleep(1500);
    first.create();
    first.pump_until_ended(second.handle(), long_wait);
    // The process has ended by now unless the pump ran out of time, so no further wait is given;
    // in that case this check fails at once.
    EXPECT_EQ(0, second.wait(0));
    EXPECT_EQ(L"/scan C:\\late.txt", late_tray_window::received)
        << tray_test::log_dump(anti_virus().log_file);
    EXPECT_FALSE(tray_test::has_log_line(anti_virus().log_file,
                                         "Unable to find running Norvik Anti-Virus tray window"));
    CloseHandle(mutex);
}

// One plain start and nine with commands race for the mutex. Whichever wins becomes the tray, so
// it may be one of the nine, and its own command has to be processed like the forwarded ones.
TEST_F(tray_startup, commands_of_simultaneous_starts_all_reach_the_tray_that_runs)
{
    const std::wstring& log = anti_virus().log_file;
    // The outcome depends on timing, so the race is run five times.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tray_test::reset_user_state();
        std::vector<std::string> commands;
        std::vector<std::unique_ptr<tray_process>> trays;
        trays.push_back(std::make_unique<tray_process>(anti_virus().program, L""));
        for (int i = 0; i < 9; ++i) {
            // Round and start number make the text unique, for example "/probe_2_7". It is plain
            // ASCII, so copying it character by character gives the wide form.
            const std::string command = "/probe_" + std::to_string(round) + "_" + std::to_string(i);
            commands.push_back(command);
            trays.push_back(std::make_unique<tray_process>(anti_virus().program,
                                                           std::wstring(command.begin(), command.end())));
        }
        // The commands have to be logged before the quit is sent, since a tray that ended earlier
        // could no longer take those still on their way.
        for (const auto& command : commands)
            EXPECT_TRUE(tray_test::wait_for_log_line(log, "processing command line: " + command)) << command;
        // Whichever won ends with the "/quit" of one more start; every start ends with 0.
        tray_process quit(anti_virus().program, L"/quit");
        EXPECT_EQ(0, quit.wait(long_wait));
        for (auto& tray : trays) EXPECT_EQ(0, tray->wait(long_wait));
        // HasFailure covers the whole test, so the loop stops at the first bad round, while its
        // log is still there to be shown.
        if (HasFailure()) {
            ADD_FAILURE() << tray_test::log_dump(log);
            break;
        }
    }
}

// A failed CreateMutexW is not the same as a mutex that exists already. Taken for the latter, the
// failure would send the start looking for a tray that is not there, and the user would see no
// message box.
TEST_F(tray_startup, a_mutex_that_cannot_be_created_fails_start_up_instead_of_passing_for_a_running_tray)
{
    // A kernel object of another kind under the mutex's name makes CreateMutexW fail.
    HANDLE blocker = CreateEventW(nullptr, TRUE, FALSE, anti_virus().mutex_name.c_str());
    ASSERT_NE(nullptr, blocker);
    tray_process tray(anti_virus().program, L"/scan C:\\x.txt");
    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(tray.id(), long_wait, box));
    EXPECT_EQ(L"Norvik Anti-Virus", box.caption);
    EXPECT_EQ(L"Failed to load tray application. Check log files for details.", box.text);
    window_driver::press_ok(box.window);
    EXPECT_EQ(1, tray.wait(long_wait));
    const std::wstring& log = anti_virus().log_file;
    EXPECT_TRUE(tray_test::has_log_line_starting(log, "failed to load application: "))
        << tray_test::log_dump(log);
    EXPECT_FALSE(tray_test::has_log_line(log, "Norvik Anti-Virus tray is already running"));
    CloseHandle(blocker);
}

// The editions differ in mutex, window class and log file, so one must not keep the other from
// starting. One engine host serves both.
TEST_F(tray_startup, the_anti_spyware_tray_runs_beside_the_anti_virus_tray)
{
    standins::engine::tests::engine_host engine;
    tray_process anti_virus_tray(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(anti_virus_tray));
    tray_process anti_spyware_tray(anti_spyware().program, L"");
    ASSERT_NE(nullptr, start_first(anti_spyware_tray, anti_spyware()));

    const std::wstring& log = anti_spyware().log_file;
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::has_log_line(log, "Tray application version: 4.5.149.2"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_cn =0"));
    EXPECT_TRUE(tray_test::has_log_line(log, "DBG. is_kst=1"));
    // With a shared mutex the second edition would log this line and end without a window.
    EXPECT_FALSE(tray_test::has_log_line(log, "Norvik Anti-Virus qvx tray is already running"));
    EXPECT_TRUE(anti_virus_tray.running());
    // Each edition is ended through its own program, because "/quit" has to reach the tray of the
    // same edition.
    quit(anti_spyware_tray, anti_spyware());
    quit(anti_virus_tray);
}

// A first start with "/quit" has no running tray to pass it to, so it carries the command out
// itself and ends with 0.
TEST_F(tray_startup, quit_as_the_initial_command_line_ends_before_any_window)
{
    tray_process tray(anti_virus().program, L"/quit");
    EXPECT_EQ(0, tray.wait(long_wait));
    const std::wstring& log = anti_virus().log_file;
    EXPECT_TRUE(tray_test::has_log_line(log, "processing command line: /quit")) << tray_test::log_dump(log);
    // The version is logged right before the window is made.
    EXPECT_FALSE(tray_test::has_log_line(log, "Tray application version: 7.5.149.2"));
}

TEST_F(tray_startup, quit_forwarded_to_a_running_tray_ends_it_with_0)
{
    tray_process first(anti_virus().program, L"");
    HWND window = start_first(first);
    ASSERT_NE(nullptr, window);
    // The capital letter shows that a command is recognised whatever its case.
    tray_process second(anti_virus().program, L"/Quit");
    EXPECT_EQ(0, second.wait(long_wait));
    EXPECT_EQ(0, first.wait(long_wait));
    EXPECT_TRUE(window_driver::wait_until_gone(window, long_wait));
}

TEST_F(tray_startup, a_tray_that_does_not_answer_is_given_up_on_and_logged)
{
    tray_process first(anti_virus().program, L"");
    HWND window = start_first(first);
    ASSERT_NE(nullptr, window);
    const std::wstring& log = anti_virus().log_file;
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0"));

    // The first tray hangs: its GUI thread stops.
    const DWORD thread_id = GetWindowThreadProcessId(window, nullptr);
    // Suspending the thread that owns the window leaves the window in place but unanswering, so
    // the second start finds it and then gets no reply.
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id);
    ASSERT_NE(nullptr, thread);
    // SuspendThread returns the earlier suspend count, so 0 is a success and -1 is the failure.
    ASSERT_NE(static_cast<DWORD>(-1), SuspendThread(thread));
    tray_process second(anti_virus().program, L"/scan C:\\x.txt");
    // The exit code is kept and compared after ResumeThread, so that the first tray runs again
    // before any check on the second one.
    const int second_exit = second.wait(long_wait);
    ResumeThread(thread);
    CloseHandle(thread);

    // Giving up on a hung tray still ends with 0, unlike the case where no tray window is found,
    // which ends with 1.
    EXPECT_EQ(0, second_exit);
    EXPECT_TRUE(
        tray_test::has_log_line(log, "the running instance did not take the command line within 10000 ms"))
        << tray_test::log_dump(log);
    quit(first);
}

TEST_F(tray_startup, a_missing_suite_file_shows_the_load_failure_says_why_and_exits_with_1)
{
    restored_file suite(anti_virus().machine_folder + L"suite.cfg");
    const std::string failed = "failed to load application: ";
    // Together with a fault's own text this has to form one piece, with the bracketed reason
    // following directly after the path.
    const std::string at = "Class \"suite\". Error open file: " + tray_test::utf8(suite.path()) + " (";
    struct fault {
        const char* what;
        std::function<void()> make;
        std::string told;
    };
    // The order matters. CreateDirectoryW fails while the file exists, so the folder case relies
    // on the missing case having deleted it, and the file comes back just when suite is destroyed.
    const fault faults[] = {
        {"missing", [&] { DeleteFileW(suite.path().c_str()); }, "[the file is missing (0x00000002: "},
        {"folder", [&] { CreateDirectoryW(suite.path().c_str(), nullptr); },
         "[the file is unreadable: a folder is in its place]"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        tray_test::reset_user_state();
        f.make();
        tray_process tray(anti_virus().program, L"");
        EXPECT_EQ(1, load_failure(tray));
        const std::string line = log_line_with(anti_virus().log_file, failed);
        EXPECT_NE(std::string::npos, line.find(at + f.told)) << tray_test::log_dump(anti_virus().log_file);
        // The file could not be opened, so the message must not speak of decryption, which would
        // point to the wrong cause.
        EXPECT_EQ(std::string::npos, line.find("decrypt")) << line;
        // Clears away the folder made by this fault. After the missing case there is nothing to
        // remove and the call has no effect.
        RemoveDirectoryW(suite.path().c_str());
    }
}

// The settings file is turned into text, one list count is raised to 2000000000, and the file is
// sealed again. It therefore reads correctly up to the count, and the start has to refuse the
// count itself instead of reserving memory for it.
TEST_F(tray_startup, a_list_count_in_suite_cfg_that_the_file_cannot_hold_fails_start_up_at_once)
{
    restored_file suite(anti_virus().machine_folder + L"suite.cfg");
    std::string text;
    ASSERT_EQ(0, tray_test::run_settings_tool({L"show", suite.path()}, &text));
    const size_t count = text.find("<count>0</count>"); // the update paths
    ASSERT_NE(std::string::npos, count) << text;
    // 16 is the length of "<count>0</count>": 7 for the opening tag, 1 for the digit and 8 for the
    // closing tag. The first such entry in the text is the one replaced.
    text.replace(count, 16, "<count>2000000000</count>");
    test_support::temp_folder folder;
    test_support::write_all(folder.file(L"suite.txt"), text);
    ASSERT_EQ(0, tray_test::run_settings_tool({L"seal", folder.file(L"suite.txt"), suite.path()}));

    tray_process tray(anti_virus().program, L"");
    // 100 MiB. Even one byte for each of the 2000000000 items would take about 1950000 KiB, so
    // memory reserved for the claimed count goes far beyond the limit.
    constexpr double limit_kib = 100 * 1024;
    double most_kib = 0;
    window_driver::message_box box;
    bool shown = false;
    const ULONGLONG start = GetTickCount64();
    // The short wait for the box also sets the pace of the memory readings, one at most every 50
    // ms or so. The loop ends with the box, at the first reading over the limit, or when the time
    // is up.
    while (!shown && most_kib <= limit_kib && GetTickCount64() - start < long_wait) {
        most_kib = std::max(most_kib, tray_test::private_memory_kib(anti_virus().program));
        shown = window_driver::wait_for_message_box(tray.id(), 50, box);
    }
    most_kib = std::max(most_kib, tray_test::private_memory_kib(anti_virus().program));
    // If the readings gave nothing above 0, the limit below would be met without having measured
    // anything.
    EXPECT_GT(most_kib, 0) << "the tray's memory could not be read";
    EXPECT_LE(most_kib, limit_kib);
    // An ASSERT, because the steps after it need the window of the box.
    ASSERT_TRUE(shown) << "no load-failure box; private memory " << most_kib << " KiB";
    EXPECT_EQ(L"Failed to load tray application. Check log files for details.", box.text);
    window_driver::press_ok(box.window);
    EXPECT_EQ(1, tray.wait(long_wait));
    const std::string line = log_line_with(anti_virus().log_file, "failed to load application: ");
    EXPECT_NE(std::string::npos,
              line.find("Class \"suite\". Error parsing file: " + tray_test::utf8(suite.path())))
        << tray_test::log_dump(anti_virus().log_file);
    EXPECT_NE(std::string::npos, line.find("a list of 2000000000 items cannot fit")) << line;
}

// English is what a broken language falls back to, so when it is damaged itself the start has to
// fail.
TEST_F(tray_startup, a_damaged_english_language_file_is_named_with_its_fault)
{
    restored_file english(anti_virus().program_folder + L"Languages\\Language_EN.xml");
    test_support::write_all(english.path(), "damaged\r\n");
    tray_process tray(anti_virus().program, L"");
    EXPECT_EQ(1, load_failure(tray));
    // The search returns an empty string when no line holds the text, so a result that is not
    // empty is the proof.
    EXPECT_NE("", log_line_with(anti_virus().log_file, "No EN language file: Unable to parse language file " +
                                                           tray_test::utf8(english.path()) +
                                                           ": no one-line \"File_Languagename\" entry"))
        << tray_test::log_dump(anti_virus().log_file);
}

TEST_F(tray_startup, a_broken_chosen_language_falls_back_to_english_and_says_why_once)
{
    restored_file german(anti_virus().program_folder + L"Languages\\Language_DE.xml");
    // Has the first name entry but lacks File_Languagename_EN, so the reported fault has to name
    // that second entry.
    test_support::write_all(german.path(), "<string id=\"File_Languagename\">Deutsch</string>\r\n");
    test_support::temp_folder folder;
    test_support::write_all(folder.file(L"product.txt"), "m_language = DE\n");
    // Writes the user's product settings with DE chosen, before the tray starts and reads them.
    ASSERT_EQ(0, tray_test::run_settings_tool(
                     {L"product", L"cnpro", L"--description", folder.file(L"product.txt")}));

    tray_process tray(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(tray));
    const std::wstring& log = anti_virus().log_file;
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0")) << tray_test::log_dump(log);
    const std::string told =
        "language DE cannot be used, English is used instead: Unable to parse language file " +
        tray_test::utf8(german.path()) + ": no one-line \"File_Languagename_EN\" entry";
    EXPECT_EQ('!', tray_test::log_line_level(log, told)) << tray_test::log_dump(log);
    // The text is searched by its beginning, so a second report with another reason would be
    // counted as well.
    EXPECT_EQ(1, count_log_lines_starting(log, "language DE cannot be used"));
    quit(tray);
}

TEST_F(tray_startup, a_folder_in_place_of_product_cfg_gives_the_defaults_and_says_why_once)
{
    const std::wstring product = anti_virus().user_folder + L"product.cfg";
    // Makes a folder with the name of the settings file, which then exists but cannot be opened as
    // a file. The start has to go on with the defaults, whereas the same fault in suite.cfg ends
    // it.
    tray_test::create_folders(product);
    tray_process tray(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(tray));
    const std::wstring& log = anti_virus().log_file;
    ASSERT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0")) << tray_test::log_dump(log);
    const std::string told = "product settings are unreadable, the defaults are used: ";
    EXPECT_EQ(1, count_log_lines_starting(log, told)) << tray_test::log_dump(log);
    const std::string line = log_line_with(log, told);
    EXPECT_NE(std::string::npos, line.find("Error open file: " + tray_test::utf8(product) +
                                           " ([the file is unreadable: a folder is in its place])"))
        << line;
    quit(tray);
}

TEST_F(tray_startup, a_program_without_its_display_name_asks_for_a_repair_and_exits_with_1)
{
    // The program lies beside the test program: the path is cut after its last backslash and the
    // other name is put on.
    const std::wstring program =
        test_support::module_path().substr(0, test_support::module_path().rfind(L'\\') + 1) +
        L"tray_without_display_name.exe";
    tray_process tray(program, L"");
    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(tray.id(), long_wait, box));
    // The caption is the program's file name, as there is no display name to show.
    EXPECT_EQ(L"tray_without_display_name.exe", box.caption);
    EXPECT_EQ(L"Important configuration files are missing, please run installer in the repair mode.",
              box.text);
    window_driver::press_ok(box.window);
    EXPECT_EQ(1, tray.wait(long_wait));
}

TEST_F(tray_startup, the_extra_log_named_by_the_environment_gets_the_start_lines)
{
    test_support::temp_folder folder;
    const std::wstring base = folder.file(L"extra");
    {
        tray_process tray(anti_virus().program, L"/quit", {{L"KST_TRAY_LOG_FILE", base}});
        EXPECT_EQ(0, tray.wait(long_wait));
        const std::wstring extra = base + L".log.txt";
        const auto lines = tray_test::log_lines(extra);
        const std::string started = "-Started logging for tray w pid " + std::to_string(tray.id());
        // An ASSERT, because the lines are read by index below.
        ASSERT_EQ(4u, lines.size()) << tray_test::log_dump(extra);
        EXPECT_EQ("", lines[0]);
        EXPECT_EQ(started, lines[1]);
        EXPECT_EQ("", lines[2]);
        EXPECT_EQ("processing command line: /quit", lines[3]);
        // The main log gets every line too.
        EXPECT_TRUE(tray_test::has_log_line(anti_virus().log_file, started));
    }
    // The second run expects exactly one line in the main log, so the lines of the first have to
    // go.
    tray_test::reset_user_state();
    {
        // A variable that is set but empty counts as not set: the main log then holds just the
        // command line and no line about logging having started.
        tray_process tray(anti_virus().program, L"/quit", {{L"KST_TRAY_LOG_FILE", L""}});
        EXPECT_EQ(0, tray.wait(long_wait));
        const auto lines = tray_test::log_lines(anti_virus().log_file);
        ASSERT_EQ(1u, lines.size()) << tray_test::log_dump(anti_virus().log_file);
        EXPECT_EQ("processing command line: /quit", lines[0]);
    }
}

TEST_F(tray_startup, a_blocked_log_folder_sends_the_log_to_the_event_log_and_start_up_goes_on)
{
    // A file where the log folder belongs.
    tray_test::create_folders(anti_virus().user_folder);
    // With a file under this name the log folder cannot be created, so the log cannot be opened
    // there.
    test_support::write_all(anti_virus().user_folder + L"Logs", "not a folder");

    tray_process tray(anti_virus().program, L"");
    ASSERT_NE(nullptr, start_first(tray));
    // Under Wine the event log call leaves its text on standard error, so the test looks for it
    // there.
    const std::string events = tray_test::wine_stderr();
    EXPECT_NE(std::string::npos, events.find("err:eventlog:ReportEventW L\"")) << events;
    EXPECT_NE(std::string::npos, events.find("log_initialize() exception: ")) << events;
    quit(tray);
}

// Points the user's application-data folder elsewhere for as long as it exists.
class user_shell_folder {
public:
    explicit user_shell_folder(const std::wstring& folder)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr);
        // The size goes in as bytes, not characters, and the call overwrites it with the length it
        // found.
        DWORD size = sizeof(saved_);
        had_value_ = RegQueryValueExW(key_, L"AppData", nullptr, &saved_type_,
                                      reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
        set(REG_EXPAND_SZ, folder.c_str());
    }
    ~user_shell_folder()
    {
        // A value that was there comes back with its old type. If there was none, it is deleted;
        // writing back an empty text would leave behind a value the user did not have.
        if (had_value_)
            set(saved_type_, saved_);
        else
            RegDeleteValueW(key_, L"AppData");
        RegCloseKey(key_);
    }
    user_shell_folder(const user_shell_folder&) = delete;
    user_shell_folder& operator=(const user_shell_folder&) = delete;

private:
    static constexpr const wchar_t* key_name =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    void set(DWORD type, const wchar_t* value)
    {
        // The size is in bytes and includes the terminator: a folder name of 10 characters gives
        // 22.
        RegSetValueExW(key_, L"AppData", 0, type, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    wchar_t saved_[MAX_PATH] = {};
    DWORD saved_type_ = REG_EXPAND_SZ;
    bool had_value_ = false;
};

TEST_F(tray_startup, a_user_folder_the_ansi_code_page_cannot_name_still_gets_the_log)
{
    // U+65E5 U+672C have no place in the Western code page these tests run with.
    std::wstring folder = anti_virus().user_folder;
    // Cuts the path before the product's own folders and adds the two characters to the last name
    // left, which gives a new folder beside the usual one.
    folder = folder.substr(0, folder.find(L"\\NorvikAntiVirus\\")) + L"\x65e5\x672c";
    tray_test::create_folders(folder);
    const std::wstring log = folder + L"\\NorvikAntiVirus\\Norvik Anti-Virus\\Logs\\Tray.log.txt";
    {
        // Declared before the tray and in force until quit returns, because the tray and the
        // second instance that brings "/quit" both have to find the moved folder. The block's end
        // puts the old setting back.
        user_shell_folder moved(folder);
        tray_process tray(anti_virus().program, L"");
        ASSERT_NE(nullptr, start_first(tray)) << tray_test::wine_stderr();
        EXPECT_TRUE(tray_test::wait_for_log_line(log, "DBG. is_cnk=0")) << tray_test::wine_stderr();
        quit(tray);
    }
    // The registry is as before by now, and the log is still found because its path was built in
    // full above.
    EXPECT_TRUE(tray_test::has_log_line(log, "processing command line: /quit")) << tray_test::log_dump(log);
}

} // namespace
