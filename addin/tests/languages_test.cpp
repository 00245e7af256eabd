// The installed add-in's texts come from the "Languages" folder of the installation it
// belongs to (the folder above "Clients"), in the language of the user's product settings;
// without language files it still cleans mail.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/installed_addin.h"

namespace {

using addin_test::line_index;
using addin_test::line_index_starting;
using addin_test::log_dump;
using addin_test::wait_for_line;
using addin_test::wait_for_line_starting;

// Two tests drive the installed add-in in its host and judge it by its log and by the mail
// subject. The suite setup builds a small product folder once, registers the add-in's DLL from
// there and stores German as the language, so both tests share that registration. Each test then
// decides through put_languages whether language files exist, and does so before start().
const wchar_t product[] = L"C:\\Apps\\P\\";

// The result ends in a backslash, so callers append relative names directly.
std::wstring installed_folder()
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path);
    return std::wstring(path) + L"\\Vantors\\Corvane\\";
}

// Runs a program of the system folder and waits for it; its exit code.
DWORD run_system_program(const std::wstring& arguments)
{
    // CreateProcessW may write into its command line, so it gets a modifiable copy.
    std::wstring line = arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // A failed start returns the Windows error code, which is not 0, so a caller comparing with 0
    // notices this as well as a failing program.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError();
    // After 60 seconds the wait gives up; a program still running then yields STILL_ACTIVE (259),
    // again not 0.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

class addin_languages : public addin_test::installed_addin {
protected:
    // The add-in registered from C:\Apps\P\Clients\, German in the user's settings.
    static void SetUpTestSuite()
    {
        // CreateDirectoryW makes one level at a time, so parents come first. A folder left by an
        // earlier run only makes the call fail, which is ignored.
        CreateDirectoryW(L"C:\\Apps", nullptr);
        CreateDirectoryW(product, nullptr);
        CreateDirectoryW((std::wstring(product) + L"Clients").c_str(), nullptr);
        CreateDirectoryW((std::wstring(product) + L"Languages").c_str(), nullptr);
        const std::wstring dll = std::wstring(product) + L"Clients\\KSOutlook.dll";
        ASSERT_TRUE(CopyFileW((installed_folder() + L"Clients\\KSOutlook.dll").c_str(), dll.c_str(), FALSE));
        // With /s regsvr32 shows no message box, which would otherwise hold up the run.
        ASSERT_EQ(0u, run_system_program(L"regsvr32.exe /s \"" + dll + L"\""));
        test_support::temp_folder folder;
        const std::wstring description = folder.file(L"product.txt");
        test_support::write_all(description, "m_language = DE\n");
        std::string output;
        ASSERT_EQ(
            0, tray_test::run_settings_tool({L"product", L"addin", L"--description", description}, &output))
            << output;
    }

    // A failed ASSERT here returns from this function only; the calling test goes on.
    static void put_languages(bool present)
    {
        for (const wchar_t* name : {L"Language_EN.xml", L"Language_DE.xml"}) {
            const std::wstring target = std::wstring(product) + L"Languages\\" + name;
            if (present)
                ASSERT_TRUE(
                    CopyFileW((installed_folder() + L"Languages\\" + name).c_str(), target.c_str(), FALSE));
            else
                DeleteFileW(target.c_str());
        }
    }

    // The subject once it is prefixed.
    std::string subject_of(const std::wstring& id)
    {
        // Polls for up to 200 x 25 ms, about 5 seconds. On a timeout the last subject seen is
        // returned, so the failed comparison shows it.
        std::string line;
        for (int i = 0; i < 200; ++i) {
            const auto lines = host_->dump(id);
            line = lines.empty() ? std::string() : lines.front();
            if (line.find("subject=\"***") != std::string::npos) break;
            Sleep(25);
        }
        // The 9 skips subject=" itself, and the text runs to the next quote. A dump without a
        // subject comes back whole.
        const size_t start = line.find("subject=\"");
        return start == std::string::npos ? line
                                          : line.substr(start + 9, line.find('"', start + 9) - start - 9);
    }
};

} // namespace

TEST_F(addin_languages, come_from_the_folder_above_clients_in_the_users_language)
{
    put_languages(true);
    start();
    connect_with_pop3_store();
    run({L"mail POP <de@t> subject=Invoice attach=eicar.com:eicar"});
    ASSERT_TRUE(wait_for_line("[qlol_hlp] Forehead successfully added to infected message.")) << log_dump();
    EXPECT_EQ("*** INFIZIERT *** Invoice", subject_of(L"<de@t>"));
}

TEST_F(addin_languages, missing_fail_the_connection_yet_mail_is_cleaned_and_marked_in_english)
{
    // Files copied by the other test would still be there, so they are removed first.
    put_languages(false);
    start();
    run({L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3", L"load", L"connect"});
    ASSERT_TRUE(wait_for_line_starting("connecting failed")) << log_dump();
    const std::string failed = addin_test::addin_log()[line_index_starting("connecting failed")].text;
    EXPECT_NE(std::string::npos, failed.find("No EN language file")) << failed;
    run({L"mail POP <none@t> subject=Invoice attach=eicar.com:eicar"});
    ASSERT_TRUE(wait_for_line("[rdmn_mng] Attachment 1 \"eicar.com\" successfully deleted.")) << log_dump();
    // The settings still say German, yet the marking is English: the fallback text needs no
    // language file.
    EXPECT_EQ("*** INFECTED *** Invoice", subject_of(L"<none@t>"));
}
