/*
 * Checks how command lines are quoted and how programs are started, by running this test program
 * again as a child that writes its arguments to a file. The start goes through a launcher that can
 * be exchanged: a plain create comes first, and when Windows asks for elevation the shell gets the
 * program and its arguments separately. The outcome is read from the return value, the captured
 * log and the recorded arguments.
 */
#include "util/launcher.h"
#include "util/process.h"
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "tests/support/argument_recorder.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"

namespace {

using test_support::quote_argument;

// Cuts each wide character down to one byte, so it gives correct text for ASCII alone.
std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// Plays the elevation demand that Wine's CreateProcessW never makes, and records what
// the shell is asked to start.
class elevation_launcher : public util::launcher {
public:
    bool create_process(const std::wstring& command_line) override
    {
        created.push_back(command_line);
        // Set last, since the caller learns the reason from GetLastError and the push_back before
        // it might change the value.
        SetLastError(740); // ERROR_ELEVATION_REQUIRED
        return false;
    }
    bool shell_execute_elevated(const std::wstring& program, const std::wstring& parameters) override
    {
        elevated_program = program;
        elevated_parameters = parameters;
        if (shell_error) {
            SetLastError(shell_error);
            return false;
        }
        return util::launcher::shell_execute_elevated(program, parameters);
    }

    std::vector<std::wstring> created;
    std::wstring elevated_program, elevated_parameters;
    DWORD shell_error = 0;
};

// Undoes the exchange at the end of the scope, even when an ASSERT leaves the test early. Declare
// it after its launcher, so that the pointer is withdrawn before the object is gone.
class launcher_in_place {
public:
    explicit launcher_in_place(util::launcher& l) { util::set_launcher(&l); }
    ~launcher_in_place() { util::set_launcher(nullptr); }
};

} // namespace

TEST(make_command_line, quotes_the_program_path)
{
    struct {
        const wchar_t* program;
        const wchar_t* arguments;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Program Files\\Vantors\\x.exe", L"/update CNPRO",
         L"\"C:\\Program Files\\Vantors\\x.exe\" /update CNPRO"},
        {L"C:\\x.exe", L"", L"\"C:\\x.exe\""},
        {L"\"C:\\Program Files\\x.exe\"", L"/a", L"\"C:\\Program Files\\x.exe\" /a"}, // already quoted
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, util::make_command_line(c.program, c.arguments));
}

TEST(quote_argument, the_started_program_reads_back_exactly_the_argument)
{
    EXPECT_EQ(L"\"abc\"", util::quote_argument(L"abc"));
    for (const wchar_t* argument :
         {L"abc", L"a b", L"", L"say \"hi\"", L"C:\\dir\\", L"\\\"x", L"a\\\\b", L"end\\\\"}) {
        // The first word is parsed as the program name by other rules, so the argument under test
        // comes second and the count is 2, for the empty argument too.
        const std::wstring line = L"program " + util::quote_argument(argument);
        int count = 0;
        LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(nullptr, parsed);
        ASSERT_EQ(2, count) << std::string(line.begin(), line.end());
        EXPECT_EQ(std::wstring(argument), parsed[1]) << std::string(line.begin(), line.end());
        LocalFree(parsed);
    }
}

TEST(run_command_line, starts_a_program_in_a_folder_with_a_blank_and_passes_its_arguments)
{
    test_support::temp_folder folder;
    const std::wstring program_folder = folder.file(L"with blank\\");
    ASSERT_TRUE(CreateDirectoryW(program_folder.c_str(), nullptr));
    const std::wstring program = program_folder + L"program.exe";
    ASSERT_TRUE(CopyFileW(test_support::module_path().c_str(), program.c_str(), TRUE));
    const std::wstring record = folder.file(L"arguments.txt");
    const std::wstring command = util::make_command_line(
        program, L"--child record_arguments " + quote_argument(record) + L" one \"two three\"");

    test_support::captured_log log;
    EXPECT_TRUE(util::run_command_line(command));

    // The child runs on its own after run_command_line returns, so its file has to be waited for.
    // It holds the whole command line first, then the arguments after the record path.
    auto recorded = test_support::wait_for_recorded_arguments(record);
    ASSERT_EQ(3u, recorded.size());
    EXPECT_EQ(command, recorded[0]);
    EXPECT_EQ(L"one", recorded[1]);
    EXPECT_EQ(L"two three", recorded[2]);
    EXPECT_TRUE(log.has_line("Executing command: " + narrow(command))) << log.dump();
}

TEST(run_command_line, reports_a_missing_program)
{
    test_support::temp_folder folder;
    test_support::captured_log log;
    EXPECT_FALSE(util::run_command_line(util::make_command_line(folder.file(L"missing.exe"), L"x")));
    // 2 is ERROR_FILE_NOT_FOUND. An error other than the demand for elevation must not lead to the
    // shell.
    EXPECT_TRUE(log.has_line("Failed to create process (0x00000002)")) << log.dump();
    EXPECT_FALSE(log.has_line_containing("elevation")) << log.dump();
}

TEST(run_command_line, starts_through_the_shell_when_elevation_is_required)
{
    test_support::temp_folder folder;
    const std::wstring record = folder.file(L"elevated.txt");
    const std::wstring arguments =
        L"--child record_arguments " + quote_argument(record) + L" one \"two three\"";
    const std::wstring command = util::make_command_line(test_support::module_path(), arguments);
    elevation_launcher launcher;
    launcher_in_place in_place(launcher);
    test_support::captured_log log;

    EXPECT_TRUE(util::run_command_line(command));

    // One try with the full command; after that the program goes to the shell without its quotes
    // and the arguments with theirs.
    EXPECT_EQ(std::vector<std::wstring>{command}, launcher.created);
    EXPECT_EQ(test_support::module_path(), launcher.elevated_program);
    EXPECT_EQ(arguments, launcher.elevated_parameters);
    EXPECT_TRUE(log.has_line("The requested operation requires elevation, using shell execute instead"))
        << log.dump();
    EXPECT_FALSE(log.has_line_containing("Failed to create process")) << log.dump();
    auto recorded = test_support::wait_for_recorded_arguments(record);
    ASSERT_EQ(3u, recorded.size());
    EXPECT_EQ(L"one", recorded[1]);
    EXPECT_EQ(L"two three", recorded[2]);
}

TEST(run_command_line, reports_a_failed_elevated_start)
{
    elevation_launcher launcher;
    launcher.shell_error = ERROR_CANCELLED; // the user declined the prompt
    launcher_in_place in_place(launcher);
    test_support::captured_log log;

    // An unquoted program ends at the first blank. The code logged below, 0x4C7, is 1223,
    // ERROR_CANCELLED.
    EXPECT_FALSE(util::run_command_line(L"program.exe /x"));
    EXPECT_EQ(L"program.exe", launcher.elevated_program);
    EXPECT_EQ(L"/x", launcher.elevated_parameters);
    EXPECT_TRUE(log.has_line("Shell execute failed (0x000004C7)")) << log.dump();
}
