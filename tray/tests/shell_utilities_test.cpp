/*
 * Checks the helpers that find the program's folder, fetch system error texts and open files
 * through the shell. What has to be seen from another process runs in a copy of this test program:
 * started with --child and a name, it runs the TEST_CHILD body of that name and reports through
 * its exit code or a marker file. The copies and markers live in temporary folders.
 */
#include "shell_utilities.h"

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "replay/exception.h"
#include "replay/unicode.h"

namespace {

std::string utf8(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_UTF8, false);
}

TEST(program_folder, is_the_program_path_without_its_file_name_and_last_backslash)
{
    test_support::temp_folder folder;
    const std::wstring copy = folder.file(L"tray.exe");
    ASSERT_TRUE(CopyFileW(test_support::module_path().c_str(), copy.c_str(), TRUE));
    // The copy prints nothing we can read, so it reports through its exit code.
    const std::wstring expected = folder.path().substr(0, folder.path().size() - 1);
    const std::wstring command = test_support::quote_argument(copy) + L" --child check_program_folder " +
                                 test_support::quote_argument(expected);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, so it gets a buffer of its own.
    std::wstring line = command;
    ASSERT_TRUE(
        CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    // 99 is neither of the child's results, so a failed query cannot pass for success.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, code);
}

TEST_CHILD(check_program_folder)
{
    // A missing argument counts as a failure.
    return !args.empty() && program_folder() == args[0] ? 0 : 1;
}

TEST(system_error_message, is_the_system_text_with_its_line_break)
{
    const std::wstring text = system_error_message(ERROR_FILE_NOT_FOUND);
    // Without this check, size() - 2 would wrap around for a shorter text.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(L"\r\n", text.substr(text.size() - 2));
}

TEST(system_error_message, is_empty_for_a_code_the_system_has_no_text_for)
{
    EXPECT_EQ(L"", system_error_message(0x2000FFFF));
}

TEST(shell_open_file, on_a_missing_file_logs_and_throws_a_text_naming_file_parameters_and_error)
{
    test_support::captured_log log;
    test_support::temp_folder folder;
    const std::wstring missing = folder.file(L"missing setup.exe");
    // Ends where the system's own error text begins; that part is compared separately.
    const std::wstring expected_start =
        L"Failed to execute file [" + missing + L"] with parameters [/quiet /x]. Error: [";
    try {
        shell_open_file(missing, L"/quiet /x");
        // Reached when nothing was thrown.
        FAIL() << "no exception";
    } catch (const replay::exception_w& e) {
        const std::wstring text = e.message_w();
        EXPECT_EQ(expected_start, text.substr(0, expected_start.size()));
        const std::wstring error = text.substr(expected_start.size());
        ASSERT_GE(error.size(), 2u);
        EXPECT_EQ(L"]", error.substr(error.size() - 1));
        EXPECT_EQ(system_error_message(ERROR_FILE_NOT_FOUND), error.substr(0, error.size() - 1));
        EXPECT_TRUE(log.has_line(utf8(text))) << log.dump();
    }
    EXPECT_TRUE(
        log.has_line(utf8(L"Executing file [" + missing + L"] with parameters [/quiet /x] as administrator")))
        << log.dump();
}

TEST(shell_open_file, starts_an_existing_program_with_its_parameters)
{
    test_support::captured_log log;
    test_support::temp_folder folder;
    const std::wstring copy = folder.file(L"opened.exe");
    ASSERT_TRUE(CopyFileW(test_support::module_path().c_str(), copy.c_str(), TRUE));
    const std::wstring marker = folder.file(L"opened.txt");
    EXPECT_TRUE(shell_open_file(copy, L"--child mark " + test_support::quote_argument(marker)));
    bool marked = false;
    // The program runs on its own after the call, so the marker is polled for up to 600 times 100
    // ms, one minute.
    for (int i = 0; i < 600 && !marked; ++i) {
        marked = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!marked) Sleep(100);
    }
    EXPECT_TRUE(marked);
    // The folder goes with the test; wait until the started copy has let go of its file.
    for (int i = 0; i < 100 && !DeleteFileW(copy.c_str()); ++i) Sleep(100);
}

TEST_CHILD(mark)
{
    // The exit code is not read by the test that starts this child; the created file is what it
    // looks for.
    if (args.empty()) return 1;
    HANDLE file = CreateFileW(args[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(file);
    return 0;
}

} // namespace
