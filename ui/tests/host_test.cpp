// Black-box tests of the user-interface library through the host program stand-in, in a
// prefix of its own with a fresh test installation: exit codes, the host's trace, the
// library's log, the settings it changes, the pages the browser is asked for, the
// message boxes and the windows.
#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "config/folders.h"
#include "config/product.h"
#include "config/update_scope.h"
#include "tests/support/installed_host.h"
#include "tests/support/main_window.h"
#include "tests/support/installed_tray.h"
#include "tests/support/file_contents.h"
#include "tests/support/recorded_lines.h"
#include "tests/support/unix_command.h"
#include "window_driver.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;

// Drives the installed host as a separate process and judges it from outside. A test starts the
// host with a command line and, through its environment, the names of files for its trace and for
// the programs it starts. It then waits for a window, a message box or the exit, and reads the
// trace, the library's log or the stored settings. Runs within one test share the fixture's files,
// so a test that must tell its runs apart deletes them in between. Exit code 0 is a normal end, 2
// means no application and 3 no view.
constexpr DWORD long_wait = 60000;
const wchar_t frame_class[] = L"UIHostFrame";

using ui_test::host_program;

using ui_test::library_log;

std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search goes on one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class host_test : public ui_test::installed_host_test {
protected:
    // Starts the host with the traces of this test in its environment.
    std::unique_ptr<tray_test::tray_process> start(const std::wstring& arguments,
                                                   const tray_test::edition& e = anti_virus(),
                                                   std::map<std::wstring, std::wstring> environment = {})
    {
        // Set after the caller's entries, so these two names always point to the fixture's files
        // whatever the caller passed.
        environment[L"UIHOST_TRACE"] = trace_;
        environment[L"STANDIN_RECORD_FILE"] = records_;
        return std::make_unique<tray_test::tray_process>(host_program(e), arguments, environment);
    }

    // Runs the host to its end; a main window it opens is closed as a user would.
    int run(const std::wstring& arguments, const tray_test::edition& e = anti_virus(),
            std::map<std::wstring, std::wstring> environment = {})
    {
        auto host = start(arguments, e, environment);
        return finish(*host);
    }

    // Posts WM_CLOSE about every 100 ms for as long as the process still has a frame, so a frame
    // that appears late is closed too. The loop gives up after 60 seconds and the final wait has
    // 60 more, so a host that hangs can hold a test for about two minutes.
    int finish(tray_test::tray_process& host)
    {
        const ULONGLONG begin = GetTickCount64();
        while (host.running() && GetTickCount64() - begin < long_wait) {
            if (HWND frame = window_driver::find_window(frame_class, host.id()))
                window_driver::post_message(frame, WM_CLOSE);
            Sleep(100);
        }
        return host.wait(long_wait);
    }

    // Compares whole lines, so a trace line must be given complete, with its result: "exit 0" does
    // not match "exit 01".
    bool traced(const std::string& line) const
    {
        const auto lines = ui_test::recorded_lines(trace_);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string trace_dump() const { return "host trace:\n" + ui_test::dump(trace_); }

    int start_counter()
    {
        // Opens the settings anew at every call. The host must have exited before, or its own
        // write of the counter might not be done yet.
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        return scope.data().m_start_counter;
    }

    // Declared before the two paths, whose initializers use it.
    test_support::temp_folder folder_;
    const std::wstring trace_ = folder_.file(L"host.txt");
    const std::wstring records_ = folder_.file(L"started.txt");
};

// Renames a file for the life of the object.
class file_aside {
public:
    explicit file_aside(const std::wstring& path) : path_(path), aside_(path + L".aside")
    {
        // Replaces an ".aside" file that an earlier run may have left. When there is nothing to
        // move, moved_ stays false and the destructor leaves the disk alone.
        moved_ = MoveFileExW(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    ~file_aside()
    {
        // Also overwrites a file that was created at the path meanwhile, so the original content
        // is back for the next test.
        if (moved_) MoveFileExW(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // A copy would rename the file back while the first object still needs it away.
    file_aside(const file_aside&) = delete;
    file_aside& operator=(const file_aside&) = delete;
    bool moved() const { return moved_; }

private:
    std::wstring path_, aside_;
    bool moved_ = false;
};

} // namespace

TEST_F(host_test, uninstall_is_handled_and_the_library_logs_its_life)
{
    // Started by hand instead of through run(), because the process id is needed below to find
    // this run's lines in the log.
    auto host = start(L"CNPRO /uninstall");
    EXPECT_EQ(0, host->wait(long_wait));
    EXPECT_TRUE(traced("execute(CNPRO /uninstall) -> 1")) << trace_dump();
    EXPECT_TRUE(traced("exit 0")) << trace_dump();

    const std::wstring log = library_log(anti_virus());
    const std::string pid = "[" + std::to_string(host->id()) + "] ";
    const int loaded = tray_test::log_line_index(log, pid + "library loaded");
    const int executed = tray_test::log_line_index(log, pid + "execute command line: CNPRO /uninstall");
    const int uninstalled =
        tray_test::log_line_index(log, pid + "uninstall command is executed in easy mode");
    const int detached = tray_test::log_line_index(log, pid + "library detached");
    // The chain demands presence as well as order: a negative index, for a line not found, breaks
    // it wherever it stands, so only the first needs the comparison with 0.
    EXPECT_TRUE(0 <= loaded && loaded < executed && executed < uninstalled && uninstalled < detached)
        << tray_test::log_dump(log);
}

TEST_F(host_test, the_start_counter_is_reset_only_by_a_handled_resetstartcounter)
{
    // `handled` is the result the host traces for execute, `counter` the stored value after the
    // host has exited.
    struct row {
        std::wstring line;
        int handled;
        int counter;
    };
    // A line the library does not handle opens the main window, whose overview sets the
    // counter to 1 (from 5, or from the 0 the line left).
    const row rows[] = {
        {L"CNPRO", 0, 1},
        {L"CNPRO /Default", 0, 1},
        {L"/resetstartcounter", 0, 1},
        {L"CNPRO /resetstartcounter", 1, 0},
        {L"CNPRO /resetstartcounter /scan", 0, 1},
    };
    // The line "/resetstartcounter" names no library: the host is told which one.
    const std::map<std::wstring, std::wstring> library = {
        {L"UIHOST_LIBRARY", anti_virus().program_folder + L"cnpro.dll"}};
    for (const row& r : rows) {
        // Five differs from both expected results, so a counter nobody touched shows up as 5. The
        // temporary is gone at the end of the statement, before the host opens the same settings.
        config::product(config::product_cfg_path()).set_start_counter(5);
        // Otherwise a line traced for an earlier row could satisfy this one.
        DeleteFileW(trace_.c_str());
        EXPECT_EQ(0, run(r.line, anti_virus(), library)) << narrow(r.line) << "\n" << trace_dump();
        EXPECT_TRUE(traced("execute(" + narrow(r.line) + ") -> " + std::to_string(r.handled)))
            << trace_dump();
        EXPECT_EQ(r.counter, start_counter()) << narrow(r.line);
    }
}

TEST_F(host_test, support_faq_and_privacy_open_the_sites_pages_in_the_browser)
{
    // Ends with the quote that opens the address; each expected line below adds the closing one.
    const std::string browser = "\"C:\\Program Files\\Recording Browser\\browser.exe\" \"";
    const std::string site = "http://www.example.com/";
    const std::string query =
        site + "community/Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0&Goto_Page=";
    EXPECT_EQ(0, run(L"CNPRO /support"));
    // The browser is a process of its own and may write its record after the host has exited,
    // hence the wait.
    EXPECT_EQ(browser + query + "Support\"", ui_test::wait_for_line_containing(records_, "Goto_Page=Support"))
        << ui_test::dump(records_);
    EXPECT_EQ(0, run(L"CNPRO /faq"));
    EXPECT_EQ(browser + query + "Help\"", ui_test::wait_for_line_containing(records_, "Goto_Page=Help"));

    // German puts the folder "Lang_DE/" before the page name, while English, checked last, has no
    // language folder.
    config::product(config::product_cfg_path()).set_language(L"DE");
    EXPECT_EQ(0, run(L"CNPRO /privacy"));
    EXPECT_EQ(browser + site + "Lang_DE/Info_Privacy_Statement.asp\"",
              ui_test::wait_for_line_containing(records_, "Lang_DE/"));
    // The German line also contains "Info_Privacy_Statement.asp", so the wait below would return
    // it at once if it were still there.
    DeleteFileW(records_.c_str());
    config::product(config::product_cfg_path()).set_language(L"EN");
    EXPECT_EQ(0, run(L"CNPRO /privacy"));
    EXPECT_EQ(browser + site + "Info_Privacy_Statement.asp\"",
              ui_test::wait_for_line_containing(records_, "Info_Privacy_Statement.asp"));
}

// Text files open with the recording browser (the class under HKLM: Wine ignores HKCU's).
void open_text_files_with_the_recorder()
{
    const wchar_t classes[] = L"Software\\Classes\\";
    const std::wstring type = L"NorvikTest.txtfile";
    const std::wstring command = L"\"C:\\Program Files\\Recording Browser\\browser.exe\" \"%1\"";
    // The size is in bytes and includes the terminating null: the 18 characters of the type name
    // give (18 + 1) * 2 = 38.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(classes) + L".txt").c_str(), nullptr, REG_SZ,
                    type.c_str(), static_cast<DWORD>((type.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, (classes + type + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                    command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

std::wstring special_folder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

TEST_F(host_test, collectlogs_puts_the_support_archive_on_the_desktop_and_names_what_it_could_not_read)
{
    // Must come before the host starts, so that opening the warnings file leaves a line in the
    // records.
    open_text_files_with_the_recorder();
    const std::wstring machine = special_folder(CSIDL_COMMON_APPDATA) + L"\\NorvikAntiVirus\\";
    const std::wstring zip = special_folder(CSIDL_DESKTOP) + L"\\NorvikAntiVirusLogs.zip";
    // Plain text under a settings file's extension: the collection cannot read it and has to name
    // it in its warnings.
    test_support::write_all(machine + L"junk.cfg", "copied from another computer");
    EXPECT_EQ(0, run(L"CNPRO")); // the user's product.cfg

    // run() would only close frames and never answer the message box, so the host is started here
    // and the box pressed by the test.
    auto host = start(L"CNPRO /collectlogs");
    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(host->id(), long_wait, box)) << trace_dump();
    EXPECT_EQ(L"Collecting Log Files Complete", box.caption);
    const std::wstring review = L"Please review Warnings.txt file stored in your temp folder.";
    EXPECT_EQ(0u,
              box.text.find(L"Log files were collected and the resulting zip archive NorvikAntiVirusLogs.zip "
                            L"was placed on your desktop. "))
        << narrow(box.text);
    // The sentence has to stand at the very end; what lies between it and the opening is not
    // compared.
    EXPECT_EQ(box.text.size() - review.size(), box.text.rfind(review)) << narrow(box.text);
    EXPECT_TRUE(window_driver::press_ok(box.window));
    EXPECT_EQ(0, host->wait(long_wait));
    EXPECT_TRUE(traced("execute(CNPRO /collectlogs) -> 1")) << trace_dump();
    // Lies in the machine's folder, not in the test's temporary one, so nothing else here removes
    // it.
    DeleteFileW((machine + L"junk.cfg").c_str());

    std::string output;
    // unzip -t reads every entry and checks its checksum, so a truncated archive fails here.
    EXPECT_EQ(0, test_support::run_unix_script("unzip -tq " + test_support::shell_quoted_path(zip), output))
        << output;
    // Prints one entry name per line. The newline in the searches below therefore marks the end of
    // a name: ".cfg" followed by it finds a raw settings file but not "product.cfg.xml".
    ASSERT_EQ(0, test_support::run_unix_script("unzip -Z1 " + test_support::shell_quoted_path(zip), output));
    for (const char* entry :
         {"AllUsers/Norvik Anti-Virus/suite.cfg.xml", "User/Norvik Anti-Virus/product.cfg.xml"})
        EXPECT_NE(std::string::npos, output.find(std::string(entry) + "\n")) << output;
    EXPECT_EQ(std::string::npos, output.find(".cfg\n")) << output;
    ASSERT_EQ(0, test_support::run_unix_script("unzip -p " + test_support::shell_quoted_path(zip) +
                                                   " 'User/Norvik Anti-Virus/product.cfg.xml'",
                                               output));
    // The root element of a Boost XML archive, which shows that the settings were converted and
    // not merely renamed.
    EXPECT_NE(std::string::npos, output.find("<boost_serialization")) << output.substr(0, 200);

    // The warnings, opened for the user: UTF-16 with a byte-order mark.
    const std::string opened = ui_test::wait_for_line_containing(records_, "Warnings.txt");
    // The record reads "program" "path", so the path starts after the third quote and ends before
    // the last. In "a" "b" the quotes stand at 0, 2, 4 and 6, which gives begin 5 and length 1.
    const size_t begin = opened.find('"', opened.find('"', opened.find('"') + 1) + 1) + 1;
    const std::string path = opened.substr(begin, opened.rfind('"') - begin);
    // Widens byte by byte, which holds for an ASCII path.
    const std::string bytes = test_support::read_all(std::wstring(path.begin(), path.end()));
    // An assertion that ends the test, because the length computed below would wrap around for
    // fewer than two bytes.
    ASSERT_GE(bytes.size(), 2u) << opened;
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    // A wchar_t has two bytes on Windows, so a file of 12 bytes holds the mark and 5 characters.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(0u, text.find(L"The following warning(s) logged while collecting log files: ")) << narrow(text);
    EXPECT_NE(std::wstring::npos, text.find(L"\\junk.cfg. ")) << narrow(text);
}

TEST_F(host_test, without_suite_cfg_there_is_no_application)
{
    // The destructor puts the file back even when an assertion leaves the test early.
    file_aside suite(config::suite_cfg_path());
    ASSERT_TRUE(suite.moved());
    auto host = start(L"CNPRO");
    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(host->id(), long_wait, box)) << trace_dump();
    EXPECT_EQ(L"Norvik Anti-Virus", box.caption);
    EXPECT_EQ(L"Failed to load configurator. Check log files for details.", box.text);
    EXPECT_TRUE(window_driver::press_ok(box.window));
    EXPECT_EQ(2, host->wait(long_wait));
    const std::wstring log = library_log(anti_virus());
    // Only the beginning is compared, since the exception's own text follows it.
    EXPECT_TRUE(tray_test::has_log_line_starting(log, "[" + std::to_string(host->id()) +
                                                          "] create_application: exception: "))
        << tray_test::log_dump(log);
}

TEST_F(host_test, a_library_without_its_display_name_loads_and_refuses_the_application_with_its_box)
{
    // Built beside this program's build, reached through the drive that maps the host's root.
    std::wstring library = UI_TEST_LIBRARY_WITHOUT_DISPLAY_NAME;
    // The trace names the library by the path it was given, so the same backslashed text is
    // expected below.
    for (auto& c : library)
        if (c == L'/') c = L'\\';
    auto host = start(L"CNPRO", anti_virus(), {{L"UIHOST_LIBRARY", library}});
    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(host->id(), long_wait, box)) << trace_dump();
    // The box came after the load had returned: never under the loader lock.
    EXPECT_TRUE(traced("load " + narrow(library) + " -> ok")) << trace_dump();
    // With no display name to show, the caption is the file name of the library itself.
    EXPECT_EQ(L"cnpro_without_display_name.dll", box.caption);
    EXPECT_EQ(L"Important configuration files are missing, please run installer in the repair mode.",
              box.text);
    EXPECT_TRUE(window_driver::press_ok(box.window));
    EXPECT_EQ(2, host->wait(long_wait));
}

TEST_F(host_test, an_unusable_log_folder_sends_the_log_to_the_event_log_and_uninstall_runs_unattended)
{
    const std::wstring logs = anti_virus().user_folder + L"Logs";
    std::wstring user_folder = anti_virus().user_folder;
    user_folder.pop_back(); // its final backslash
    // The shell joins the quoted folder and the unquoted "/Logs" into one word.
    const std::string unix_logs = test_support::shell_quoted_path(user_folder) + "/Logs";
    struct row {
        const char* name;
        std::function<void()> spoil;
    };
    const row rows[] = {
        {"a file in its place", [&] { test_support::write_all(logs, "not a folder"); }},
        {"a link to itself",
         [&] {
             std::string output;
             // The target is relative to the link's own folder, so Logs points to Logs and cannot
             // be resolved. A failed assertion here leaves only the lambda, not the test.
             ASSERT_EQ(0, test_support::run_unix_script("ln -s Logs " + unix_logs, output)) << output;
         }},
    };
    const std::string reported = "setup_file_log: exception: ";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tray_test::reset_user_state();
        // The parent folder must exist again after the reset, or neither the file nor the link
        // could be created in it.
        tray_test::create_folders(anti_virus().user_folder);
        r.spoil();
        // The error output keeps the text of earlier runs, so the check is for exactly one more
        // report than before and not for a total.
        const size_t before = count_of(tray_test::wine_stderr(), reported);
        auto host = start(L"CNPRO /uninstall");
        // No box waits for a user.
        EXPECT_EQ(0, host->wait(long_wait)) << trace_dump();
        EXPECT_TRUE(traced("execute(CNPRO /uninstall) -> 1")) << trace_dump();
        const std::string events = tray_test::wine_stderr();
        EXPECT_EQ(before + 1, count_of(events, reported)) << events;
        EXPECT_NE(std::string::npos, events.find("err:eventlog:ReportEventW L\"")) << events;
        std::string output;
        // Removes the link itself, not what it points to, and clears the way for the next row.
        test_support::run_unix_script("rm -rf " + unix_logs, output);
    }
}

TEST_F(host_test, the_main_window_is_the_views_window_in_the_hosts_frame)
{
    struct row {
        const tray_test::edition& e;
        std::wstring line;
    };
    for (const row& r : {row{anti_virus(), L"CNPRO"}, row{anti_spyware(), L"KSPRO"}}) {
        DeleteFileW(trace_.c_str());
        auto host = start(r.line, r.e);
        // The search takes the process id as well as the class, since both editions' hosts use the
        // same frame class.
        HWND frame = window_driver::wait_for_window(frame_class, host->id(), long_wait);
        ASSERT_NE(nullptr, frame) << trace_dump();
        EXPECT_EQ(r.e.display_name, window_driver::window_text(frame));
        // The frame exists before the host has made the view inside it.
        HWND view = nullptr;
        // Looks among the frame's direct children for at most 3000 * 20 ms, one minute, and stops
        // early if the host exits.
        for (int i = 0; i < 3000 && !view && host->running(); ++i, Sleep(20))
            view = FindWindowExW(frame, nullptr, (r.e.display_name + L" Window Class").c_str(), nullptr);
        EXPECT_NE(nullptr, view);
        EXPECT_TRUE(IsWindowVisible(view));
        EXPECT_TRUE(traced("is_ready() -> 1")) << trace_dump();

        window_driver::post_message(frame, WM_CLOSE);
        EXPECT_EQ(0, host->wait(long_wait)) << trace_dump();
        EXPECT_TRUE(traced("shutdown_application()")) << trace_dump();
    }
}

// Both editions' main windows open: the second frame is cascaded from the first instead of
// covering it.
TEST_F(host_test, a_second_main_window_opens_below_and_right_of_the_first)
{
    auto first = start(L"CNPRO", anti_virus());
    HWND first_frame = window_driver::wait_for_window(frame_class, first->id(), long_wait);
    ASSERT_NE(nullptr, first_frame) << trace_dump();
    // The frame can be found before it is shown. The second host starts only once the first frame
    // is visible, so that it has a window to step away from.
    for (int i = 0; i < 3000 && !IsWindowVisible(first_frame); ++i) Sleep(20);
    auto second = start(L"KSPRO", anti_spyware());
    HWND second_frame = window_driver::wait_for_window(frame_class, second->id(), long_wait);
    ASSERT_NE(nullptr, second_frame) << trace_dump();
    for (int i = 0; i < 3000 && !IsWindowVisible(second_frame); ++i) Sleep(20);

    RECT a{}, b{};
    GetWindowRect(first_frame, &a);
    GetWindowRect(second_frame, &b);
    // The height of a title bar is the least offset accepted: with 20 pixels and a first frame at
    // 100, 100, the second must start at 120, 120 or beyond.
    const int step = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_GE(b.left - a.left, step) << "the second frame starts right of the first";
    EXPECT_GE(b.top - a.top, step) << "and below it";

    // Closes this process's frame only; the first stays open until its own call.
    EXPECT_EQ(0, finish(*second)) << trace_dump();
    EXPECT_EQ(0, finish(*first)) << trace_dump();
}

TEST_F(host_test, the_engine_comes_from_the_librarys_folder_and_its_absence_is_no_crash)
{
    // The host elsewhere, the library and its engine in the program folder.
    const std::wstring host_copy = folder_.file(L"uihost.exe");
    // The copy has neither library nor engine beside it, so the engine can be found only by way of
    // the library's folder.
    ASSERT_TRUE(CopyFileW(host_program(anti_virus()).c_str(), host_copy.c_str(), FALSE));
    const std::wstring installed_library = anti_virus().program_folder + L"cnpro.dll";
    {
        // Built directly because start() takes the installed host; the trace file therefore has to
        // be passed here.
        tray_test::tray_process host(host_copy, L"CNPRO",
                                     {{L"UIHOST_LIBRARY", installed_library}, {L"UIHOST_TRACE", trace_}});
        EXPECT_EQ(0, finish(host)) << trace_dump();
        EXPECT_TRUE(traced("create_view() -> ok")) << trace_dump();
    }

    // A library with its languages but without the engine beside it: no view, a log
    // line, a clean exit.
    const std::wstring lone_library = folder_.file(L"cnpro.dll");
    ASSERT_TRUE(CopyFileW(installed_library.c_str(), lone_library.c_str(), FALSE));
    // With the languages in place, the engine is the one thing this folder lacks, and the failure
    // can be put down to it.
    tray_test::create_folders(folder_.file(L"Languages"));
    for (const wchar_t* language : {L"Language_EN.xml", L"Language_DE.xml"})
        ASSERT_TRUE(CopyFileW((anti_virus().program_folder + L"Languages\\" + language).c_str(),
                              folder_.file(std::wstring(L"Languages\\") + language).c_str(), FALSE));
    auto host = start(L"CNPRO", anti_virus(), {{L"UIHOST_LIBRARY", lone_library}});
    // Three and not two: the application was created and only the view failed.
    EXPECT_EQ(3, finish(*host)) << trace_dump();
    EXPECT_TRUE(traced("create_view() -> null")) << trace_dump();
    EXPECT_TRUE(traced("shutdown_application()")) << trace_dump();
    const std::wstring log = library_log(anti_virus());
    // The path in the message proves that the engine was looked for beside the copied library,
    // although the installed host has one in its own folder.
    EXPECT_TRUE(tray_test::has_log_line_starting(
        log, "[" + std::to_string(host->id()) +
                 "] create_view: exception: [the HTML layout engine cannot be "
                 "loaded from " +
                 narrow(folder_.file(L"qlhtml.dll"))))
        << tray_test::log_dump(log);
}
