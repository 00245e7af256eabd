/*
 * Drives the log file writer against real files in a temporary folder, from plain naming up to two
 * processes sharing one log. A test usually opens a log on a base path, writes through it and
 * compares the bytes on disk, which start with a UTF-8 mark if the log created the file. The fixed
 * prefix makes the sizes predictable, so the write that passes a limit can be worked out. In the
 * shared cases child processes run write_lines, and expect_whole_lines then rebuilds each line
 * from its number to find torn or mixed text.
 */
#include "replay/log/file.h"
#include "replay/unicode.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace {

const std::string bom = "\xEF\xBB\xBF";
// Written to the file as given. Its 23 characters count towards the size limit, as do the 3 bytes
// of the mark and the 2 of the line end.
const std::string prefix = "2015/03/02 09:05:07 !  ";

std::string narrow(const std::wstring& path)
{
    return replay::unicode::to_multibyte(path, CP_ACP, true);
}

std::wstring wide(const std::string& path)
{
    return replay::unicode::to_wide(path, CP_ACP);
}

std::string read_all(const std::string& path)
{
    return test_support::read_shared(wide(path));
}

// ASSERT macros return from the enclosing function, so this helper has to return void, and a
// failure here ends the helper but not the test that called it.
void write_file(const std::string& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

bool exists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names in the folder that begin with `stem`.
std::vector<std::string> files_named(const std::wstring& folder, const std::wstring& stem)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + stem + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(narrow(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Cuts at CR LF and drops the line ends: "a\r\nb" gives "a", then start moves to 3 and "b" is what
// remains. Text that ends in CR LF adds no empty last line.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start)); // a torn last line
    return lines;
}

// Writes `count` numbered lines tagged with `tag` into the log at `base` (args: base,
// tag, count, max size).
int write_lines(const std::vector<std::wstring>& args)
{
    const std::string base = narrow(args.at(0)), tag = narrow(args.at(1));
    const int count = std::stoi(args.at(2));
    replay::log::file log(base, std::stoull(args.at(3)), 1);
    for (int i = 0; i < count; ++i)
        log.write(3, prefix, tag + " line " + std::to_string(i) + " " + std::string(40 + i % 37, 'x'));
    return 0;
}

// Checks that every line of `text` is whole: prefix, tag, the number, the filler.
void expect_whole_lines(const std::string& text, std::map<std::string, std::vector<int>>& seen)
{
    ASSERT_EQ(bom, text.substr(0, 3));
    const std::string body = text.substr(3);
    EXPECT_EQ(std::string::npos, body.find(bom)) << "a second mark";
    // Without this a torn last line would be handed on by split_lines as if it had been complete.
    ASSERT_TRUE(body.empty() || (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0));
    for (const std::string& l : split_lines(body)) {
        ASSERT_EQ(prefix, l.substr(0, prefix.size())) << l;
        const std::string rest = l.substr(prefix.size());
        const size_t blank = rest.find(" line ");
        ASSERT_NE(std::string::npos, blank) << l;
        const std::string tag = rest.substr(0, blank);
        const size_t number_end = rest.find(' ', blank + 6);
        ASSERT_NE(std::string::npos, number_end) << l;
        const int n = std::stoi(rest.substr(blank + 6, number_end - blank - 6));
        ASSERT_EQ(std::string(40 + n % 37, 'x'), rest.substr(number_end + 1)) << l;
        seen[tag].push_back(n);
    }
}

} // namespace

// Entry point for the child processes: the tests pass this name as a string to child_process, so
// the two have to stay the same.
TEST_CHILD(write_lines)
{
    return write_lines(args);
}

TEST(log_file, names)
{
    EXPECT_EQ("log-C:_Users_x_Logs_Tray", replay::log::file::mutex_name("C:\\Users\\x\\Logs\\Tray"));
    EXPECT_EQ("C:\\a\\Tray.log.txt", replay::log::file::file_name("C:\\a\\Tray"));
    EXPECT_EQ("C:\\a\\Tray.1.log.txt", replay::log::file::copy_name("C:\\a\\Tray", 1));
    // A wide path the ANSI code page can name keeps the same mutex; one it cannot is hashed.
    EXPECT_EQ("log-C:_a_Tray", replay::log::file::mutex_name(std::wstring(L"C:\\a\\Tray")));
    const std::string hashed = replay::log::file::mutex_name(std::wstring(L"C:\\\x65e5\x672c\\Tray"));
    EXPECT_EQ(36u, hashed.size()) << hashed;
    EXPECT_EQ(0u, hashed.find("log-"));
    EXPECT_NE(hashed, replay::log::file::mutex_name(std::wstring(L"C:\\\x65e5\\Tray")));
}

TEST(log_file, a_folder_the_ansi_code_page_cannot_name_holds_the_log)
{
    test_support::temp_folder folder;
    const std::wstring sub = folder.file(L"\x65e5\x672c");
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    {
        replay::log::file log(sub + L"\\Tray", 100, 1);
        // 3 + 23 + 120 + 2 = 148 bytes, past the limit of 100, yet the line is still written
        // whole; the next write is the one that moves the file to its copy.
        log.write(0, prefix, std::string(120, 'a'));
        log.write(0, prefix, "after the limit");
    }
    EXPECT_EQ(bom + prefix + "after the limit\r\n",
              test_support::read_shared(sub + L"\\Tray.log.txt", std::string()));
    EXPECT_EQ(bom + prefix + std::string(120, 'a') + "\r\n",
              test_support::read_shared(sub + L"\\Tray.1.log.txt", std::string()));
}

TEST(log_file, a_new_file_gets_one_mark_and_an_existing_one_none)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"name"));
    {
        replay::log::file log(base);
        EXPECT_EQ(bom, read_all(base + ".log.txt")); // at once, before any line
        log.write(0, prefix, "first");
    }
    {
        replay::log::file log(base);
        log.write(3, prefix, "second \xC3\xA9");
    }
    EXPECT_EQ(bom + prefix + "first\r\n" + prefix + "second \xC3\xA9\r\n", read_all(base + ".log.txt"));

    // A file someone else left without a mark is appended to as it is.
    write_file(base + "2.log.txt", "old\r\n");
    {
        replay::log::file log(base + "2");
        log.write(0, prefix, "new");
    }
    EXPECT_EQ("old\r\n" + prefix + "new\r\n", read_all(base + "2.log.txt"));
}

TEST(log_file, the_mark_of_a_new_file_is_written_under_the_files_mutex)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"guarded"));
    // Same name as the log's own mutex, so this thread can play another process in the middle of a
    // write.
    replay::real_mutex other_writer(replay::log::file::mutex_name(base));
    other_writer.lock();
    std::thread opener([&] { replay::log::file log(base); });
    // Gives the opener time to reach the mutex. The next check holds as long as no mark is there,
    // so a slow start cannot make it fail.
    Sleep(300);
    EXPECT_NE(bom, read_all(base + ".log.txt"));
    other_writer.unlock();
    opener.join();
    EXPECT_EQ(bom, read_all(base + ".log.txt"));
}

TEST(log_file, at_the_limit_the_copy_takes_the_old_text_and_the_log_restarts)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"name"));
    write_file(base + ".1.log.txt", "an older copy");
    replay::log::file log(base, 100, 1);
    const std::string a = std::string(50, 'a'), b = std::string(20, 'b');
    log.write(0, prefix, a); // 3 + 23 + 50 + 2 = 78 bytes: below the limit
    log.write(0, prefix, b); // 123 bytes
    const std::string full = bom + prefix + a + "\r\n" + prefix + b + "\r\n";
    EXPECT_EQ(full, read_all(base + ".log.txt"));

    log.write(0, prefix, "newest");
    EXPECT_EQ(full, read_all(base + ".1.log.txt"));
    EXPECT_EQ(bom + prefix + "newest\r\n", read_all(base + ".log.txt"));
    EXPECT_EQ(2u, files_named(folder.path(), L"name").size());
}

TEST(log_file, without_copies_no_numbered_file_ever_appears)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"tray"));
    replay::log::file log(base, 64, 0);
    for (int i = 0; i < 20; ++i) log.write(0, prefix, "line " + std::to_string(i) + std::string(30, '-'));
    EXPECT_EQ(std::vector<std::string>{"tray.log.txt"}, files_named(folder.path(), L"tray"));
    EXPECT_EQ(bom + prefix + "line 19" + std::string(30, '-') + "\r\n", read_all(base + ".log.txt"));
}

TEST(log_file, a_copy_that_cannot_be_made_does_not_stop_the_log)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"name"));
    // A folder in the copy's place can be neither deleted as a file nor overwritten.
    ASSERT_TRUE(CreateDirectoryW(wide(base + ".1.log.txt").c_str(), nullptr));
    replay::log::file log(base, 40, 1);
    log.write(0, prefix, std::string(30, 'a'));
    log.write(0, prefix, "next"); // over the limit: emptied without its copy
    EXPECT_EQ(bom + prefix + "next\r\n", read_all(base + ".log.txt"));
    EXPECT_NE(0u, GetFileAttributesW(wide(base + ".1.log.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(log_file, more_copies_take_the_first_free_number)
{
    test_support::temp_folder folder;
    const std::string base = narrow(folder.file(L"name"));
    replay::log::file log(base, 10, 2);
    // Mark and prefix alone pass the limit of 10, so each write after the first rotates. "one"
    // goes to copy 1 and "two" to copy 2; with no number free, "three" then replaces "two" in copy
    // 2 and "four" is left in the log.
    for (const char* text : {"one", "two", "three", "four"}) log.write(0, prefix, text);
    EXPECT_EQ(bom + prefix + "one\r\n", read_all(base + ".1.log.txt"));
    EXPECT_EQ(bom + prefix + "three\r\n", read_all(base + ".2.log.txt"));
    EXPECT_FALSE(exists(base + ".3.log.txt"));
    EXPECT_EQ(bom + prefix + "four\r\n", read_all(base + ".log.txt"));
}

TEST(log_file, a_file_that_cannot_be_opened_throws_a_log_error)
{
    test_support::temp_folder folder;
    try {
        replay::log::file log(narrow(folder.file(L"missing\\folder\\name")));
        FAIL() << "no error";
    } catch (const replay::log::generic& e) {
        EXPECT_EQ("log", e.category());
        EXPECT_EQ(0u, e.message().find("CreateFile failed: ")) << e.message();
        EXPECT_GT(e.message().size(), std::string("CreateFile failed: ").size());
    }
}

TEST(log_file, two_processes_writing_one_log_leave_every_line_whole)
{
    test_support::temp_folder folder;
    const std::wstring base = folder.file(L"shared");
    {
        // A line has at most 23 + 12 + 76 + 2 = 113 bytes, so 10000 lines stay near 1.1 million,
        // far below the limit. Nothing rotates and no number may be missing.
        test_support::child_process a("write_lines", {base, L"A", L"5000", L"100000000"});
        test_support::child_process b("write_lines", {base, L"B", L"5000", L"100000000"});
        EXPECT_EQ(0, a.wait(240000));
        EXPECT_EQ(0, b.wait(240000));
    }
    std::map<std::string, std::vector<int>> seen;
    expect_whole_lines(read_all(narrow(base) + ".log.txt"), seen);
    ASSERT_EQ(2u, seen.size());
    for (auto& tag : seen) {
        ASSERT_EQ(5000u, tag.second.size()) << tag.first;
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(i, tag.second[i]) << tag.first;
    }
}

TEST(log_file, two_processes_rotating_one_log_keep_lines_whole_and_one_mark)
{
    test_support::temp_folder folder;
    const std::wstring base = folder.file(L"rotating");
    {
        // At 74 bytes or more a line, 4000 lines make at least 296000 bytes, so a limit of 20000
        // forces over a dozen rotations while both processes write. Older copies are overwritten,
        // so most numbers are gone by the end.
        test_support::child_process a("write_lines", {base, L"A", L"2000", L"20000"});
        test_support::child_process b("write_lines", {base, L"B", L"2000", L"20000"});
        EXPECT_EQ(0, a.wait(240000));
        EXPECT_EQ(0, b.wait(240000));
    }
    std::map<std::string, std::vector<int>> seen;
    expect_whole_lines(read_all(narrow(base) + ".log.txt"), seen);
    // The older copy is read second, so the numbers in `seen` are not in rising order and 1999 has
    // to be searched for.
    expect_whole_lines(read_all(narrow(base) + ".1.log.txt"), seen);
    EXPECT_EQ(2u, files_named(folder.path(), L"rotating").size());
    // The newest lines of both writers are kept.
    for (auto& tag : seen) EXPECT_NE(tag.second.end(), std::find(tag.second.begin(), tag.second.end(), 1999));
}
