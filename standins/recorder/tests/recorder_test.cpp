/*
 * Runs the recorder programs that lie beside the test program and checks the lines they append to
 * a trace file. The fixture names that file in an environment variable, which the child processes
 * inherit. A test passes the handle from start to finish, which waits for the process and closes
 * the handle, and reads the trace only after that, when the recorders have ended.
 */
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

const DWORD patience_ms = 60000;

std::wstring beside_me(const wchar_t* name)
{
    std::wstring path = test_support::module_path();
    return path.erase(path.find_last_of(L'\\') + 1) + name;
}

std::string utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// Marks a last line that lacks its line feed, so a torn write shows up in a comparison: a, line
// feed, b gives "a" and "b<no line end>". A file that cannot be opened gives no lines, just like
// an empty one.
std::vector<std::string> read_lines(const std::wstring& path)
{
    std::vector<std::string> lines;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return lines;
    std::string content;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) content.append(chunk, got);
    fclose(file);
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(content.substr(start, end - start));
    if (start < content.size()) lines.push_back(content.substr(start) + "<no line end>");
    return lines;
}

// Starts a program with exactly this command line.
HANDLE start(std::wstring command)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line buffer, which is why the parameter is a
    // modifiable copy.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Takes over the handle. Returns -1 for a null handle and also for a process that outlasts
// patience_ms: the 99 goes to the terminated process only, since code is not read again.
int finish(HANDLE process)
{
    if (!process) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, patience_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, 99);
    CloseHandle(process);
    return static_cast<int>(code);
}

// Points the recorders this test starts at a trace file of its own.
class recorder_test : public ::testing::Test {
protected:
    void SetUp() override { SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", trace_.c_str()); }
    void TearDown() override { SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", nullptr); }

    // Must stay ahead of trace_, whose initializer uses it.
    test_support::temp_folder folder_;
    std::wstring trace_ = folder_.file(L"trace \x00e9.txt");
};

} // namespace

TEST_F(recorder_test, appends_one_line_per_run)
{
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the e would become part of \x00df.
    const std::wstring first = test_support::quote_argument(beside_me(L"recorder.exe")) +
                               L" /update CNPRO /lang \"Gr\x00fc\x00df"
                               L"e \x65E5\"";
    const std::wstring second = test_support::quote_argument(beside_me(L"recorderw.exe")) + L" line\r\nbreak";
    EXPECT_EQ(0, finish(start(first)));
    EXPECT_EQ(0, finish(start(second)));

    // The carriage return and the line feed each turn into one space, hence the two spaces.
    const std::vector<std::string> expected = {
        utf8(first), utf8(test_support::quote_argument(beside_me(L"recorderw.exe")) + L" line  break")};
    EXPECT_EQ(expected, read_lines(trace_));
}

TEST_F(recorder_test, recorders_started_together_keep_their_lines_whole)
{
    const std::string padding(2000, 'p');
    std::vector<HANDLE> running;
    for (int i = 0; i < 8; ++i)
        running.push_back(start(test_support::quote_argument(beside_me(L"recorder.exe")) + L" " +
                                std::to_wstring(i) + L" " + std::wstring(padding.begin(), padding.end())));
    for (HANDLE process : running) EXPECT_EQ(0, finish(process));

    const auto lines = read_lines(trace_);
    ASSERT_EQ(8u, lines.size());
    std::vector<bool> seen(8, false);
    for (const auto& line : lines) {
        const std::string tail = " " + padding;
        ASSERT_GT(line.size(), tail.size());
        EXPECT_EQ(tail, line.substr(line.size() - tail.size()));
        // The search starts just before the tail, on the number's last digit. With 3 as the number
        // it finds the space ahead of the 3, and stoi then stops at the space behind it.
        const size_t number_at = line.rfind(' ', line.size() - tail.size() - 1) + 1;
        const int number = std::stoi(line.substr(number_at));
        ASSERT_TRUE(number >= 0 && number < 8);
        seen[static_cast<size_t>(number)] = true;
    }
    // Eight lines with eight different numbers: no run was lost or recorded twice.
    EXPECT_EQ(std::vector<bool>(8, true), seen);
}

TEST_F(recorder_test, windowed_recorder_runs_through_the_shell)
{
    const std::wstring program = beside_me(L"recorderw.exe");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Without this flag hProcess stays null and there is nothing to wait for.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = L"/update CNPRO /lang en";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(nullptr, info.hProcess);
    EXPECT_EQ(0, finish(info.hProcess));

    const auto lines = read_lines(trace_);
    ASSERT_EQ(1u, lines.size());
    // The shell builds the command line itself, so only the program name and the parameters at the
    // end are checked.
    EXPECT_NE(std::string::npos, lines[0].find("recorderw.exe"));
    const std::string parameters = " /update CNPRO /lang en";
    ASSERT_GT(lines[0].size(), parameters.size());
    EXPECT_EQ(parameters, lines[0].substr(lines[0].size() - parameters.size()));
}

TEST_F(recorder_test, without_a_trace_file_nothing_is_written)
{
    SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", nullptr);
    EXPECT_EQ(0, finish(start(test_support::quote_argument(beside_me(L"recorder.exe")) + L" quiet")));
    // Checks the file itself, because read_lines gives the same result for a missing and an empty
    // one.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(trace_.c_str()));
}
