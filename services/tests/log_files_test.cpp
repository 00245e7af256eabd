// The engine's log folder and the support archive, in a Wine prefix of the test's own
// (run_installed): the brand key, the special folders and the desktop are changed freely.
// Archives are checked with the Unix unzip.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/protect_data.h"
#include "log_files/collect_log_files.h"
#include "log_files/log_files_collector.h"
#include "log_files/log_folder.h"
#include "log_files/zip_writer.h"
#include "replay/unicode.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/unix_command.h"
#include "util/directory.h"

namespace {

// These tests run the log folder lookup, the ZIP writer and the log collector against real files,
// folders and registry values. Two fixtures lay out the files: one puts the engine's log folder
// under a test company name, the other fills the brand's settings, user, engine and installer log
// places and redirects the temporary folder. A collection goes from those places through a staging
// folder in the temporary folder to an archive on the desktop, which is then read back with unzip.
// The registry, the environment and the special folders are shared by the whole process, so these
// tests cannot run side by side in one prefix.
const wchar_t brand_key[] = L"SOFTWARE\\Tessaline\\Brand";

// The buffer starts as an empty string, and the call's result is not looked at. The folder is only
// looked up, not created, since CSIDL_FLAG_CREATE is not passed.
std::wstring special_folder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string utf8(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_UTF8, false);
}

// A null company deletes the value, which is how a test makes the company unknown. The size is in
// bytes and includes the terminator: "VantorsTest" has 11 characters, so (11 + 1) * 2 = 24 bytes
// are written. A failed ASSERT_EQ leaves only this helper; the caller runs on.
void set_company(const wchar_t* company)
{
    if (company)
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"Company", REG_SZ, company,
                                  static_cast<DWORD>((wcslen(company) + 1) * sizeof(wchar_t))));
    else
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"Company");
}

// Callers pass paths whose parent may not exist yet, such as source\sub below a source that was
// never made, so they depend on the parents being created too.
void make_folders(const std::wstring& path)
{
    util::create_directory(path, true);
}

// The archive's entry names (unzip -Z1), after unzip -t passed; empty with a failure.
std::vector<std::string> archive_entries(const std::wstring& zip)
{
    std::string output;
    const std::string path = test_support::shell_quoted_path(zip);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A damaged archive is therefore reported, and the listing is still tried.
    EXPECT_EQ(0, test_support::run_unix_script("unzip -tq " + path, output)) << output;
    // unzip shows UTF-8 names as they are only in a UTF-8 locale.
    if (test_support::run_unix_script("LC_ALL=C.UTF-8 unzip -Z1 " + path, output) != 0) return {};
    std::vector<std::string> names;
    size_t begin = 0;
    // Each name ends at its newline: "a\nb\n" gives "a" and "b". Text after the last newline would
    // be dropped.
    for (size_t end; (end = output.find('\n', begin)) != std::string::npos; begin = end + 1)
        names.push_back(output.substr(begin, end - begin));
    // Sorted so that a test can compare the whole list without depending on the order in which
    // entries were added.
    std::sort(names.begin(), names.end());
    return names;
}

// With -p unzip writes just the entry's bytes, so the output can be compared with the source file
// directly. The single quotes keep spaces in names such as "Norvik Anti-Virus" together, so an
// entry name must not contain a quote itself.
std::string unzipped(const std::wstring& zip, const std::string& entry)
{
    std::string output;
    test_support::run_unix_script("unzip -p " + test_support::shell_quoted_path(zip) + " '" + entry + "'",
                                  output);
    return output;
}

// Gives each test an empty Logs folder below the company's folder. SetUp writes the company again
// every time, so a test may delete it without affecting the next one.
class log_folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_company(L"VantorsTest");
        folder_ = special_folder(CSIDL_COMMON_APPDATA) + L"\\VantorsTest\\Logs";
        // What an interrupted earlier run left behind goes first, since the tests count the files
        // they find.
        util::delete_directory_tree(folder_);
        make_folders(folder_);
    }
    void TearDown() override { util::delete_directory_tree(folder_); }

    std::wstring file(const std::wstring& name) const { return folder_ + L"\\" + name; }

    std::wstring folder_;
};

} // namespace

// Follows one listing from a filled folder through a changed file time to an empty folder. Only
// names ending in .log that belong to files may appear.
TEST_F(log_folder, lists_the_log_files_by_name_with_their_local_times)
{
    EXPECT_EQ(folder_, log_files::get_log_dir_path());
    for (const wchar_t* name : {L"ScanService.log", L"a.log", L"notes.txt"})
        test_support::write_all(file(name), "x");
    make_folders(file(L"x.log")); // a folder, not listed
    // The list starts with an entry that is not on disk. If reading added to the list instead of
    // replacing its contents, the size below would be 3, not 2.
    log_files::log_file_list list{{L"stale.log", SYSTEMTIME{}}};
    log_files::read_log_file_list(list);
    ASSERT_EQ(2u, list.size());
    // The order goes by character code, so capital S (0x53) comes before small a (0x61). An order
    // that ignores case would put a.log first.
    EXPECT_EQ(L"ScanService.log", list.begin()->first);
    EXPECT_EQ(L"a.log", std::next(list.begin())->first);

    // The time is the file's last write, in local time.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Both times go through the same conversion, so this compares local time with local time. A
    // time left in UTC would be off by the zone's offset, far beyond the 60 seconds allowed, in
    // any zone away from UTC.
    const int64_t shown = log_files::timeTFromSystemTime(list[L"a.log"]);
    EXPECT_LE(std::llabs(shown - log_files::timeTFromSystemTime(now)), 60);

    // A new write time makes the listings differ; an unchanged folder gives an equal one.
    log_files::log_file_list again;
    log_files::read_log_file_list(again);
    EXPECT_TRUE(log_files::log_file_lists_equal(list, again));
    // FILE_WRITE_ATTRIBUTES is enough to set the times. The content is not written, so the write
    // time is the only thing that changes between the two listings.
    HANDLE h = CreateFileW(file(L"a.log").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME older{};
    // The high part counts units of 2^32 * 100 ns, about 429.5 s. 0x01D00000 is 30408704 of them,
    // about 413.9 years after 1601.
    older.dwHighDateTime = 0x01D00000; // 2014
    SetFileTime(h, nullptr, nullptr, &older);
    CloseHandle(h);
    // Only this second list is read again; the first still holds the old time, which is what makes
    // the two differ.
    log_files::read_log_file_list(again);
    EXPECT_FALSE(log_files::log_file_lists_equal(list, again));

    // Without log files the list is empty, and no error.
    DeleteFileW(file(L"a.log").c_str());
    DeleteFileW(file(L"ScanService.log").c_str());
    log_files::read_log_file_list(again);
    EXPECT_TRUE(again.empty());
}

// Covers two causes of failure, a folder that is gone and a company that is not set, and then
// checks that waiting for a removal reports the second one too instead of taking it for success.
TEST_F(log_folder, an_unknown_company_or_a_missing_folder_fails_the_listing_with_its_text)
{
    log_files::log_file_list list;
    util::delete_directory_tree(folder_);
    try {
        log_files::read_log_file_list(list);
        ADD_FAILURE() << "no error";
    } catch (const std::wstring& text) {
        EXPECT_EQ(L"Unable to access directory with log files: " + folder_, text);
    }

    set_company(nullptr);
    test_support::captured_log log;
    EXPECT_EQ(L"", log_files::get_log_dir_path());
    EXPECT_TRUE(log.has_line_containing("Exception while reading registry key: ")) << log.dump();
    // The list's reader names the reason in what it throws and logs nothing itself, so a
    // caller polling it decides how often the failure is logged.
    test_support::captured_log reading;
    try {
        log_files::read_log_file_list(list);
        ADD_FAILURE() << "no error";
    } catch (const std::wstring& text) {
        // Only the start of the text is compared, since the registry's own error text follows it.
        // A find result of 0 means the text begins this way.
        EXPECT_EQ(
            0u,
            text.find(L"Unable to access directory with log files: Exception while reading registry key: "))
            << utf8(text);
    }
    EXPECT_FALSE(reading.has_line_containing("Exception while reading registry key: ")) << reading.dump();

    // Nor is a removal found done when there is no folder to look in.
    log_files::log_file_list waiting{{L"a.log", SYSTEMTIME{}}};
    const ULONGLONG start = GetTickCount64();
    try {
        log_files::wait_for_log_file_removal(L"a.log", waiting);
        ADD_FAILURE() << "no error";
    } catch (const std::wstring& text) {
        EXPECT_EQ(0u, text.find(L"Unable to access directory with log files: ")) << utf8(text);
    }
    // Two seconds is far below the 16 seconds a wait may last, so the failure has to come out at
    // once and not after the polling has run its course.
    EXPECT_LT(GetTickCount64() - start, 2000u);
    // The name stays in the list, because without a folder nothing shows that the file was
    // removed.
    EXPECT_EQ(1u, waiting.count(L"a.log"));
}

// Tells a failed search apart from one that finds nothing. Were both treated alike, the list would
// come back empty and the user would see no logs instead of an error.
TEST_F(log_folder, a_log_folder_that_cannot_be_searched_is_an_error_not_an_empty_folder)
{
    // "Logs" is a file: its attributes read, its search fails with no "no such file".
    util::delete_directory_tree(folder_);
    test_support::write_all(folder_, "not a folder");
    log_files::log_file_list list{{L"kept.log", SYSTEMTIME{}}};
    try {
        log_files::read_log_file_list(list);
        ADD_FAILURE() << "no error";
    } catch (const std::wstring& text) {
        EXPECT_EQ(0u, text.find(L"FindFirstFile returned invalid handle: ")) << utf8(text);
    }
    // A failed reading leaves the caller's list as it was.
    EXPECT_EQ(1u, list.count(L"kept.log"));
    // The path is a plain file now, so it is deleted as one here and not left to the fixture's
    // folder removal.
    DeleteFileW(folder_.c_str());
}

// One wait succeeds and two run out. Success erases just the awaited name from the list, while
// giving up throws and keeps it.
TEST_F(log_folder, waiting_for_a_removal_erases_the_name_once_the_file_is_gone_or_gives_up_after_16_s)
{
    test_support::write_all(file(L"a.log"), "x");
    test_support::write_all(file(L"kept.log"), "x");
    log_files::log_file_list list;
    log_files::read_log_file_list(list);

    // Plays the engine's part: the file disappears one second into the wait, so the wait has to
    // look more than once.
    std::thread engine([&] {
        Sleep(1000);
        DeleteFileW(file(L"a.log").c_str());
    });
    const ULONGLONG start = GetTickCount64();
    log_files::wait_for_log_file_removal(L"a.log", list);
    const ULONGLONG took = GetTickCount64() - start;
    engine.join();
    EXPECT_GE(took, 1000u);
    // The file goes after about 1000 ms, which leaves some 600 ms for the wait to notice it.
    EXPECT_LT(took, 1600u);
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0u, list.count(L"a.log"));

    test_support::captured_log log;
    // A name whose attributes cannot be read (the system refuses it) is no removed file
    // either; waited for at the same time as the file that stays.
    log_files::log_file_list refused{{L"bad?.log", SYSTEMTIME{}}};
    std::wstring refused_text;
    const ULONGLONG stay_start = GetTickCount64();
    // Both waits that run out overlap, so they take about 16 seconds together, not 32. The
    // exception is caught inside the thread, because one that left it would end the whole process.
    std::thread other([&] {
        try {
            log_files::wait_for_log_file_removal(L"bad?.log", refused);
        } catch (const std::wstring& text) {
            refused_text = text;
        }
    });
    try {
        log_files::wait_for_log_file_removal(L"kept.log", list);
        ADD_FAILURE() << "no error";
    } catch (const std::wstring& text) {
        EXPECT_EQ(
            L"Unknown error while deleting kept.log. Please inspect ScanService.log for error description.",
            text);
    }
    EXPECT_GE(GetTickCount64() - stay_start, 16000u);
    EXPECT_EQ(1u, list.count(L"kept.log"));
    // The thread writes refused_text and may change the refused list, so neither may be read
    // before the join.
    other.join();
    EXPECT_EQ(L"Unknown error while deleting bad?.log. Please inspect ScanService.log for error description.",
              refused_text);
    EXPECT_EQ(1u, refused.count(L"bad?.log"));
    EXPECT_TRUE(log.has_line_containing(
        "ERROR: For unknown reason the log file kept.log was not removed by AV Engine Scanning Service."))
        << log.dump();
}

// Compares the conversion with one made by the Windows time functions, for a winter and a summer
// date. With daylight saving ignored, one of the two would be an hour off.
TEST(log_file_times, a_summer_time_counts_with_daylight_saving_time)
{
    // The test runs with a zone that has daylight saving time (TZ of its ctest entry, which
    // Wine turns into the system's zone); the C run time then asks the system too.
    _putenv("TZ=");
    _tzset();
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    // A month of 0 means that the zone has no daylight saving time; both months would then pass
    // without testing anything.
    ASSERT_NE(0, zone.DaylightDate.wMonth) << "the zone has no daylight saving time";
    // January and July lie on either side of the clock changes, so one is standard time and the
    // other summer time in either hemisphere.
    for (WORD month : {1, 7}) {
        SYSTEMTIME local{};
        local.wYear = 2023;
        local.wMonth = month;
        local.wDay = 1;
        local.wHour = 12;
        SYSTEMTIME utc{};
        // The null zone selects the system's current one, the same that the C run time was just
        // told to use.
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
        FILETIME file{};
        SystemTimeToFileTime(&utc, &file);
        // FILETIME counts 100 ns steps from 1601 and time_t counts seconds from 1970. The
        // difference of 116444736000000000 steps is taken off first, then 10000000 steps make one
        // second.
        const int64_t expected = static_cast<int64_t>(
            (ULARGE_INTEGER{{file.dwLowDateTime, file.dwHighDateTime}}.QuadPart - 116444736000000000ull) /
            10000000ull);
        EXPECT_EQ(expected, log_files::timeTFromSystemTime(local)) << "month " << month;
    }
}

TEST(zip_writer, writes_deflated_entries_named_with_slashes_in_utf8)
{
    test_support::temp_folder folder;
    std::string big(300000, 'a');
    // Every seventh byte gets a changing letter, so the data is not one single run but still
    // repeats enough to shrink well. The size check below needs less than 150000 of the 300000
    // bytes.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    test_support::write_all(folder.file(L"big.txt"), big);
    test_support::write_all(folder.file(L"empty.txt"), "");
    const std::wstring zip = folder.file(L"out.zip");
    {
        log_files::zip_writer archive(zip);
        ASSERT_TRUE(archive.is_open());
        EXPECT_EQ(0, archive.add_file(folder.file(L"big.txt"), L"AllUsers\\Norvik Anti-Virus\\big.txt"));
        EXPECT_EQ(0, archive.add_file(folder.file(L"empty.txt"), L"User\\\u00dcbersicht.txt"));
        // A file that cannot be added gives a nonzero result but does not spoil the archive:
        // closing still succeeds and the listing below holds just the two good entries.
        EXPECT_NE(0, archive.add_file(folder.file(L"missing.txt"), L"missing.txt"));
        EXPECT_EQ(0, archive.close());
    }
    // The UTF-8 literal is split after \x9C because a hex escape takes in every hex digit that
    // follows, and the "be" of "bersicht" would be read as part of it.
    EXPECT_EQ((std::vector<std::string>{"AllUsers/Norvik Anti-Virus/big.txt", "User/\xC3\x9C"
                                                                              "bersicht.txt"}),
              archive_entries(zip));
    EXPECT_EQ(big, unzipped(zip, "AllUsers/Norvik Anti-Virus/big.txt"));
    const std::string bytes = test_support::read_all(zip);
    EXPECT_LT(bytes.size(), big.size() / 2) << "deflated";

    // The constructor does not throw for a path whose folder is missing; the caller learns of it
    // from is_open.
    EXPECT_FALSE(log_files::zip_writer(folder.file(L"no\\such\\folder\\out.zip")).is_open());
}

// Copies the same relative name twice with different content. The first copy keeps its name and
// the second gets another one, so logs of the same name from two places both reach the archive.
TEST(copy_specific_files, keeps_relative_folders_and_never_copies_over_a_staged_file)
{
    test_support::temp_folder folder;
    const std::wstring source = folder.file(L"source"), target = folder.file(L"target");
    make_folders(source + L"\\sub");
    test_support::write_all(source + L"\\sub\\a.log", "first");
    test_support::write_all(source + L"\\b.log", "b");
    std::wstring warnings;
    // The target folder does not exist at this point, so the copying has to make it and its sub
    // folder.
    log_files::copy_specific_files({L"sub\\a.log", L"b.log"}, source, target, warnings);
    test_support::write_all(source + L"\\sub\\a.log", "second");
    log_files::copy_specific_files({L"sub\\a.log", L"missing.log"}, source, target, warnings);
    EXPECT_EQ("first", test_support::read_all(target + L"\\sub\\a.log"));
    EXPECT_EQ("b", test_support::read_all(target + L"\\b.log"));
    const std::vector<std::wstring> staged = log_files::list_files(target + L"\\sub", L"*", false);
    ASSERT_EQ(2u, staged.size());
    // The name given to the second copy is left open, and so is the listing's order; the other
    // file is whichever is not a.log.
    const std::wstring other = staged[0] == target + L"\\sub\\a.log" ? staged[1] : staged[0];
    EXPECT_EQ("second", test_support::read_all(other)) << utf8(other);
    // One warnings string serves both calls, so finding this text at position 0 also shows that
    // the first call warned of nothing.
    EXPECT_EQ(0u, warnings.find(L"\nFailed to copy file from " + source + L"\\missing.log to " + target +
                                L". File operation returned "))
        << utf8(warnings);
}

namespace {

// Sets up one source of each kind: encrypted settings for all users and for this user, a user log,
// an installer log and an engine log. The brand's own folders outlive a test, so a file that a
// test adds there must be removed again.
class collector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A temporary folder of the test's own: the installer logs are taken from it.
        saved_temp_ = util::temp_folder_w();
        // Both variables are set, so the temporary folder is the same whichever of them is read,
        // and the staging folder and the warnings file land in the test's own folder.
        SetEnvironmentVariableW(L"TMP", temp_.path().c_str());
        SetEnvironmentVariableW(L"TEMP", temp_.path().c_str());
        common_ = special_folder(CSIDL_COMMON_APPDATA) + L"\\NorvikAntiVirus";
        user_ = special_folder(CSIDL_APPDATA) + L"\\NorvikAntiVirus";
        zip_ = special_folder(CSIDL_DESKTOP) + L"\\NorvikAntiVirusLogs.zip";
        make_folders(common_ + L"\\Norvik Anti-Virus");
        make_folders(user_ + L"\\Norvik Anti-Virus");
        test_support::write_all(common_ + L"\\Norvik Anti-Virus\\suite.cfg",
                                config::protect_data("<suite/>", true));
        test_support::write_all(user_ + L"\\Norvik Anti-Virus\\product.cfg",
                                config::protect_data("<product/>", true));
        test_support::write_all(user_ + L"\\Norvik Anti-Virus\\Logs.txt", "user log");
        test_support::write_all(temp_.file(L"setup.log.txt"), "installer");
        engine_logs_ = special_folder(CSIDL_COMMON_APPDATA) + L"\\Ebrenwold";
        make_folders(engine_logs_);
        test_support::write_all(engine_logs_ + L"\\engine.log", "engine");
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"TMP", saved_temp_.c_str());
        SetEnvironmentVariableW(L"TEMP", saved_temp_.c_str());
        // Written by one of the tests into a folder that is not deleted here; left in place, it
        // would add a warning to later collections.
        DeleteFileW((common_ + L"\\junk.cfg").c_str());
        util::delete_directory_tree(engine_logs_);
        DeleteFileW(zip_.c_str());
    }

    test_support::temp_folder temp_;
    std::wstring saved_temp_, common_, user_, zip_, engine_logs_;
};

} // namespace

// Checks where each source ends up: shared files below AllUsers, the user's below User and
// installer logs below MSI_Logs. Settings appear only in decrypted form, with .xml added to their
// name.
TEST_F(collector, archives_decrypted_settings_and_the_logs_sorted_by_origin)
{
    // Many files in one folder: the collector's own log keeps one line per folder.
    for (int i = 0; i < 40; ++i)
        test_support::write_all(engine_logs_ + L"\\many" + std::to_wstring(i) + L".log", "engine");
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    EXPECT_EQ(L"NorvikAntiVirusLogs.zip", collector.zip_file_name());
    test_support::captured_log log;
    for (int run = 0; run < 2; ++run) { // a second run replaces the staging folder and the archive
        collector.collect();
        EXPECT_EQ(L"", collector.warnings());
        const std::vector<std::string> entries = archive_entries(zip_);
        for (const char* expected :
             {"AllUsers/Norvik Anti-Virus/suite.cfg.xml", "User/Norvik Anti-Virus/product.cfg.xml",
              "User/Norvik Anti-Virus/Logs.txt", "AllUsers/engine.log", "MSI_Logs/setup.log.txt"})
            EXPECT_EQ(1, std::count(entries.begin(), entries.end(), expected)) << expected;
        for (const std::string& entry : entries) {
            // A name ending in .cfg would be the encrypted file itself; the decrypted
            // suite.cfg.xml ends in .xml and passes.
            EXPECT_NE(".cfg", entry.substr(entry.size() - 4)) << entry;
            EXPECT_NE(0u, entry.find("Tidemark/")) << entry;
        }
        EXPECT_EQ("<suite/>", unzipped(zip_, "AllUsers/Norvik Anti-Virus/suite.cfg.xml"));
    }
    EXPECT_TRUE(log.has_line("We found no Tidemark log files on this computer")) << log.dump();
    EXPECT_TRUE(log.has_line("Found 1 MSI log files")) << log.dump();
    // The 40 files made above and the fixture's engine.log.
    EXPECT_TRUE(log.has_line("Found 41 engine log files")) << log.dump();
    // The capture spans both runs. One line for each of the 40 files would already give 2 * 40 =
    // 80 lines, and the total has to stay below that.
    EXPECT_GT(2u * 40u, log.lines().size()) << log.dump();
}

// One bad settings file must not stop the collection: the archive is made with the other files,
// and the bad one is named in the warnings.
TEST_F(collector, an_undecryptable_settings_file_is_a_warning_and_leaves_no_copy)
{
    test_support::write_all(common_ + L"\\junk.cfg", "not encrypted here");
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    collector.collect();
    // The temporary path already ends with a backslash, so the name is appended directly. The
    // warning names the staged copy, not the source.
    const std::wstring staged = temp_.path() + L"VantorLogs\\AllUsers\\junk.cfg";
    EXPECT_EQ(0u, collector.warnings().find(L"\nFailed to decrypt " + staged + L". "))
        << utf8(collector.warnings());
    const std::vector<std::string> entries = archive_entries(zip_);
    for (const std::string& entry : entries) EXPECT_EQ(std::string::npos, entry.find("junk")) << entry;
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "AllUsers/Norvik Anti-Virus/suite.cfg.xml"));

    // The warnings file: UTF-16 with its byte-order mark, opened for the user.
    test_support::recording_launcher launcher;
    log_files::show_warnings_file(collector.warnings());
    const std::wstring path = temp_.path() + L"Warnings.txt";
    ASSERT_EQ(std::vector<std::wstring>{path + L"|"}, launcher.opened);
    const std::string bytes = test_support::read_all(path);
    // Fatal, because the subtraction of 2 below is unsigned and would wrap for a shorter file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    // The length is passed in characters, two bytes each, since the file's text has no terminator.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(0u, text.find(L"The following warning(s) logged while collecting log files: \r\n"))
        << utf8(text);
    EXPECT_NE(std::wstring::npos, text.find(L"junk.cfg")) << utf8(text);
}

// Removes every source that the fixture made. Having nothing to collect counts as a warning, not
// an error, and the user still finds an archive.
TEST_F(collector, with_nothing_to_collect_the_archive_is_still_made_and_the_user_is_warned)
{
    util::delete_directory_tree(common_);
    util::delete_directory_tree(user_);
    util::delete_directory_tree(engine_logs_);
    DeleteFileW(temp_.file(L"setup.log.txt").c_str());
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    collector.collect();
    EXPECT_EQ(L"\nWe found no log files on this computer. More information might be available in utility's "
              L"trace file in your TEMP folder.",
              collector.warnings());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(zip_.c_str()));
}

// A first collection supplies an archive to compare with. The second, without a usable temporary
// folder, has to throw before it writes to the current directory or touches that archive.
TEST_F(collector, without_a_temporary_folder_nothing_is_staged_and_the_user_is_told)
{
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    collector.collect();
    const std::string before = test_support::read_all(zip_);
    // An over-long TMP leaves the temporary folder unknown; a relative staging folder
    // would land in the current directory.
    test_support::temp_folder current;
    wchar_t saved_current[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, saved_current);
    SetCurrentDirectoryW(current.path().c_str());
    // 3 + 300 = 303 characters, more than the MAX_PATH of 260.
    const std::wstring too_long = L"C:\\" + std::wstring(300, L'x');
    SetEnvironmentVariableW(L"TMP", too_long.c_str());
    SetEnvironmentVariableW(L"TEMP", too_long.c_str());
    try {
        collector.collect();
        ADD_FAILURE() << "collected";
    } catch (const replay::exception_w& e) {
        EXPECT_EQ(0u, e.message_w().find(L"The temporary folder cannot be determined"))
            << utf8(e.message_w());
    }
    // Called outside the try block, so it has to return without throwing, and it may not leave a
    // Warnings.txt in the current directory.
    log_files::show_warnings_file(L"\nsomething");
    // Moved back before the temporary folder is destroyed, as Windows does not delete a process's
    // current directory.
    SetCurrentDirectoryW(saved_current);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(current.file(L"VantorLogs").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(current.file(L"Warnings.txt").c_str()));
    EXPECT_EQ(before, test_support::read_all(zip_));
}

// The old staging folder is cleared at the start of a collection. When that fails, the collection
// stops there and the archive on the desktop stays byte for byte the same.
TEST_F(collector, a_collection_that_fails_keeps_the_previous_archive)
{
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    collector.collect();
    const std::string before = test_support::read_all(zip_);
    ASSERT_FALSE(before.empty());
    // A staged file held open without delete sharing: the old staging folder cannot go.
    const std::wstring staged = temp_.path() + L"VantorLogs\\MSI_Logs\\setup.log.txt";
    const HANDLE held =
        CreateFileW(staged.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // A changed source makes sure that a newly written archive would differ from the old one;
    // otherwise equal bytes would prove little.
    test_support::write_all(user_ + L"\\Norvik Anti-Virus\\Logs.txt", "changed");
    try {
        collector.collect();
        ADD_FAILURE() << "collected";
    } catch (const replay::exception_w& e) {
        EXPECT_EQ(0u, e.message_w().find(L"Failed to delete " + temp_.path() + L"VantorLogs. "))
            << utf8(e.message_w());
    }
    // Closed before the fixture's temporary folder is removed, which the open handle would block
    // as well.
    CloseHandle(held);
    EXPECT_EQ(before, test_support::read_all(zip_));
}

// Plants a link to a file, a link to a folder and an oversized settings file beside ordinary ones.
// None of the three may show up in the archive, while the ordinary log next to them still does.
TEST_F(collector, links_are_neither_followed_nor_collected_and_big_settings_files_are_not_read)
{
    // Outside the collected folders: a secret file and a folder with a log.
    test_support::temp_folder outside;
    test_support::write_all(outside.file(L"secret.txt"), "secret");
    make_folders(outside.file(L"folder"));
    test_support::write_all(outside.file(L"folder\\inner.txt"), "secret too");
    const std::string brand_folder = test_support::shell_quoted_path(user_ + L"\\Norvik Anti-Virus");
    std::string output;
    // The brand folder may still hold links from an interrupted run: -f replaces them, and -n
    // keeps ln from following the old folder link and putting the new one inside its target.
    ASSERT_EQ(0, test_support::run_unix_script(
                     "ln -sf " + test_support::shell_quoted_path(outside.file(L"secret.txt")) + " " +
                         brand_folder + "/linked.txt && ln -sfn " +
                         test_support::shell_quoted_path(outside.file(L"folder")) + " " + brand_folder +
                         "/linked_folder",
                     output))
        << output;
    // A "settings file" of 17 MiB (sparse).
    const std::wstring big = user_ + L"\\Norvik Anti-Virus\\big.cfg";
    {
        const HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER size{};
        // 17 MiB is 17825792 bytes, just above the limit of 16 MiB, or 16777216. Moving the end of
        // the file gives it that size without writing any data.
        size.QuadPart = 17 * 1024 * 1024;
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    test_support::captured_log log;
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");
    collector.collect();
    // Removed before the checks, because the brand folder is kept between tests. The rm that
    // follows has no -r, so it deletes the links and leaves their targets alone.
    DeleteFileW(big.c_str());
    test_support::run_unix_script("rm -f " + brand_folder + "/linked.txt " + brand_folder + "/linked_folder",
                                  output);

    const std::vector<std::string> entries = archive_entries(zip_);
    for (const std::string& entry : entries) {
        EXPECT_EQ(std::string::npos, entry.find("linked")) << entry;
        EXPECT_EQ(std::string::npos, entry.find("big.cfg")) << entry;
    }
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "User/Norvik Anti-Virus/Logs.txt"));
    EXPECT_TRUE(log.has_line_containing("linked.txt is a link")) << log.dump();
    EXPECT_TRUE(log.has_line_containing("linked_folder is a link")) << log.dump();
    // The path in the warning is that of the staged copy, so the size is checked when the file is
    // to be read for decryption, after it was staged.
    EXPECT_NE(
        std::wstring::npos,
        collector.warnings().find(L"\nFailed to open " + temp_.path() +
                                  L"VantorLogs\\User\\Norvik Anti-Virus\\big.cfg for reading: it is larger "
                                  L"than 16 MiB"))
        << utf8(collector.warnings());
}

// Makes opening the warnings file fail with an error whose system text contains a placeholder, and
// checks that the logged line has the file's path in its place.
TEST(collection_texts, a_system_text_that_names_its_file_names_it)
{
    // Wine's and Windows' text for a bad program format names the file as "%1".
    test_support::temp_folder temp;
    const std::wstring saved_temp = util::temp_folder_w();
    SetEnvironmentVariableW(L"TMP", temp.path().c_str());
    SetEnvironmentVariableW(L"TEMP", temp.path().c_str());
    test_support::recording_launcher launcher;
    launcher.result = false;
    launcher.error = ERROR_BAD_EXE_FORMAT;
    test_support::captured_log log;
    log_files::show_warnings_file(L"\nsomething");
    const std::string path = utf8(temp.path() + L"Warnings.txt");
    std::string line;
    for (const std::string& l : log.lines())
        if (l.find("Failed to open " + path + ": ") == 0) line = l;
    // Restored before the fatal check, which would leave the test at once; there is no fixture
    // here to do it afterwards.
    SetEnvironmentVariableW(L"TMP", saved_temp.c_str());
    SetEnvironmentVariableW(L"TEMP", saved_temp.c_str());
    ASSERT_NE("", line) << log.dump();
    EXPECT_EQ(std::string::npos, line.find("%1")) << line;
    // The path has to occur twice. In "Failed to open C:\...\Warnings.txt: ..." the first ": " is
    // the one after the path, since the drive's colon is followed by a backslash, so the search
    // from there sees only the system's text.
    EXPECT_NE(std::string::npos, line.find(path, line.find(": "))) << line;
}
