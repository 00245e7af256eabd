/*
 * Checks how a web address reaches the default browser: a registered iexplore.exe is started
 * directly with the address as an argument, while any other registration, or none, goes through
 * rundll32 and the shell. The fixture puts a private registry key and a recording launcher in
 * place, so the tests can choose the registration and inspect what was started. For the direct
 * route this test program is copied under the browser's name, and the copy runs as a child that
 * writes its arguments to a file. The test waits for that file before it compares anything.
 */
#include "util/browser.h"
#include "util/launcher.h"

#include <gtest/gtest.h>

#include "tests/support/argument_recorder.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"

namespace {

using test_support::quote_argument;

// Records every start; process creation is real, the shell's "open" is not (it would
// reach the host's browser).
class recording_launcher : public util::launcher {
public:
    // Records before starting, so an attempt that fails is in the list as well.
    bool create_process(const std::wstring& command_line) override
    {
        created.push_back(command_line);
        return util::launcher::create_process(command_line);
    }
    bool shell_open(const std::wstring& file, const std::wstring& parameters) override
    {
        opened.push_back(file + L"|" + parameters);
        return open_result;
    }

    std::vector<std::wstring> created, opened;
    // What shell_open reports back. A test sets it to false to see whether the failure is passed
    // on to the caller.
    bool open_result = true;
};

// HKEY_CLASSES_ROOT of this process is redirected to a private key, so the test
// prefix's own browser registration is neither read nor changed.
class browser_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs that overlap from sharing a key.
        root_ = L"Software\\browser_test_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &classes_, nullptr));
        // The redirection needs an open key, so the key is created first. A failing ASSERT leaves
        // SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_));
        util::set_launcher(&launcher_);
    }
    void TearDown() override
    {
        // The launcher is a member of the fixture, so the global pointer to it has to go before
        // the fixture does. Passing a null key below ends the redirection for the process.
        util::set_launcher(nullptr);
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        RegCloseKey(classes_);
        RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    }
    // Writes the default value of the command key. A second call in the same test opens the
    // existing key and replaces the command.
    void register_browser(const std::wstring& command)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(classes_, L"http\\shell\\open\\command", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // The size is in bytes and includes the terminating zero, as REG_SZ data requires.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // A copy of this program under "<folder>\Internet Explorer\iexplore.exe".
    std::wstring install_browser()
    {
        std::wstring browser_folder = folder_.file(L"Internet Explorer\\");
        CreateDirectoryW(browser_folder.c_str(), nullptr);
        std::wstring browser = browser_folder + L"iexplore.exe";
        EXPECT_TRUE(CopyFileW(test_support::module_path().c_str(), browser.c_str(), TRUE));
        return browser;
    }

    test_support::temp_folder folder_;
    recording_launcher launcher_;
    std::wstring root_;
    HKEY classes_ = nullptr;
};

} // namespace

TEST_F(browser_test, reads_the_registered_command_when_it_fits)
{
    // With nothing registered the result is an empty string, not an error.
    EXPECT_EQ(L"", util::read_default_browser_command());
    register_browser(L"\"C:\\browser.exe\" %1");
    EXPECT_EQ(L"\"C:\\browser.exe\" %1", util::read_default_browser_command());
    // (130 + 1) * 2 gives the 262 bytes. A command that is too long must come back empty and not
    // cut short, since a cut command line could name another program.
    register_browser(std::wstring(130, L'x')); // 262 bytes with its terminating zero
    EXPECT_EQ(L"", util::read_default_browser_command());
}

TEST_F(browser_test, delivers_the_address_to_a_registered_internet_explorer)
{
    const std::wstring browser = install_browser();
    const std::wstring record = folder_.file(L"browser.txt");
    register_browser(L"\"" + browser + L"\" --child record_arguments " + quote_argument(record));
    // The final backslash is the hard part: placed before a closing quote it would escape that
    // quote unless the quoting doubles it. The ampersand and the percent sign must arrive
    // unchanged.
    const std::wstring address = L"http://example.test/page?a=1&b=%20x\\";
    test_support::captured_log log;

    EXPECT_TRUE(util::open_url_in_browser(address));

    auto recorded = test_support::wait_for_recorded_arguments(record);
    // The first entry holds the start of the command line and the second the address, so a count
    // of two also shows that the address was not split.
    ASSERT_EQ(2u, recorded.size());
    EXPECT_EQ(address, recorded[1]);
    EXPECT_TRUE(launcher_.opened.empty());
    EXPECT_TRUE(log.has_line_containing("Executing command: \"")) << log.dump();
}

TEST_F(browser_test, quotes_an_unquoted_internet_explorer_path)
{
    const std::wstring browser = install_browser(); // its folder name holds a blank
    const std::wstring record = folder_.file(L"unquoted.txt");
    register_browser(browser + L" --child record_arguments " + quote_argument(record));

    EXPECT_TRUE(util::open_url_in_browser(L"https://example.test/"));

    auto recorded = test_support::wait_for_recorded_arguments(record);
    ASSERT_EQ(2u, recorded.size());
    // The 10 extra characters are the two added quotes and the eight of " --child".
    EXPECT_EQ(L"\"" + browser + L"\" --child", recorded[0].substr(0, browser.size() + 10));
    EXPECT_EQ(L"https://example.test/", recorded[1]);
}

TEST_F(browser_test, uses_the_url_protocol_handler_for_any_other_browser)
{
    // File and parameters joined by a bar, as the recording launcher stores them. The upper-case
    // scheme is accepted and the address is passed on exactly as written.
    const wchar_t* expected = L"rundll32.exe|url.dll,FileProtocolHandler HTTPS://Example.test/a?b=c";
    EXPECT_TRUE(util::open_url_in_browser(L"HTTPS://Example.test/a?b=c")); // no browser registered
    register_browser(L"\"C:\\Programs\\other.exe\" -url \"%1\"");
    launcher_.open_result = false; // the shell's failure is the result
    EXPECT_FALSE(util::open_url_in_browser(L"HTTPS://Example.test/a?b=c"));
    // Both calls made the same request, so the command of the other browser had no influence, and
    // the failed one was not tried again by another route.
    EXPECT_EQ((std::vector<std::wstring>{expected, expected}), launcher_.opened);
    EXPECT_TRUE(launcher_.created.empty());
}

TEST_F(browser_test, refuses_anything_but_a_web_address)
{
    // With Internet Explorer registered, an address that slipped through would show up in created.
    // The opened list covers the shell route.
    register_browser(L"\"C:\\Internet Explorer\\iexplore.exe\"");
    // The entries fall into three groups: no scheme or a wrong one, a web scheme without the
    // slashes or the host, and a quote, blank or control character that could end the argument
    // early on a command line.
    const wchar_t* refused[] = {
        L"",
        L"C:\\windows\\system32\\calc.exe",
        L"file:///C:/windows/system32/calc.exe",
        L"javascript:alert(1)",
        L"ftp://example.test/",
        L"mailto:someone@example.test",
        L"http://",
        L"http:example.test",
        L"http://example.test/\" -new-window C:\\x.exe",
        L"http://example.test/a b",
        L"https://example.test/\tx",
        L"https://example.test/\nx",
    };
    for (const wchar_t* address : refused) EXPECT_FALSE(util::open_url_in_browser(address)) << address;
    EXPECT_TRUE(launcher_.created.empty());
    EXPECT_TRUE(launcher_.opened.empty());
}
