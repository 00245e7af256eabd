/*
 * Runs the real settings_tool.exe as a child process and checks it from outside, by exit code,
 * captured output and the files it leaves. Files the tool writes are loaded back with the config
 * code directly, so the tool's output is tested against the reader and not only against itself.
 * Each test works in its own temporary folder and reuses output file names there, so captured text
 * has to be read before the next run that names the same file.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "config/archive.h"
#include "config/config_storage.h"

namespace {

using test_support::read_all;
using test_support::write_all;

// Runs the tool beside this program with its output going to `output`; the exit code.
int run_tool(const std::vector<std::wstring>& args, const std::wstring& output)
{
    const std::wstring self = test_support::module_path();
    // CreateProcessW gets no separate application name below and takes it from the first word of
    // this line, so the full path is quoted in case it contains spaces.
    std::wstring line =
        test_support::quote_argument(self.substr(0, self.rfind(L'\\') + 1) + L"settings_tool.exe");
    for (const std::wstring& a : args) line += L" " + test_support::quote_argument(a);
    // The child can write to the file only if the handle is inheritable and CreateProcessW is also
    // told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    // An existing file is emptied, so the output is that of this run alone.
    HANDLE out =
        CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    // Errors go to the same file, which lets the tests search it for the tool's messages.
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // The line is passed as a writable buffer because CreateProcessW may change it in place. A
    // tool that does not start gives -1, which differs from the tool's own codes 0, 1 and 2.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(out);
        return -1;
    }
    // If the tool still runs after a minute, the code read next is STILL_ACTIVE (259), which no
    // test expects.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out);
    return static_cast<int>(code);
}

} // namespace

TEST(settings_tool, writes_records_from_a_description_and_shows_them)
{
    test_support::temp_folder folder;
    const std::wstring description = folder.file(L"suite.txt");
    // The file covers the byte-order mark, a comment, a non-ASCII letter, a repeated list member,
    // an empty field and a value with its own equals sign. The letter is given as its two UTF-8
    // bytes; the "t" after them is no hex digit and so ends the escape.
    write_all(description, "\xEF\xBB\xBF# test suite\n"
                           "class_version = 2\n"
                           "m_product_id = KSPRO\n"
                           "m_suite_name = Su\xC3\xAFte\n"
                           "m_update_paths = Installer|I|setup.msi|0|1\n"
                           "m_update_paths = Defs|D||2|0\n"
                           "m_proxy.m_proxy_enabled = 1\n"
                           "m_proxy.m_proxy_port = 3128\n"
                           "m_parameters = x=1\n");
    const std::wstring suite_path = folder.file(L"machine\\suite.cfg");
    ASSERT_EQ(0, run_tool({L"write", L"suite", L"kspro", suite_path, L"--description", description},
                          folder.file(L"out.txt")));

    config::suite_impl suite;
    config::read_file(suite_path, suite);
    EXPECT_EQ(2u, suite.m_class_version);
    EXPECT_EQ(L"KSPRO", suite.m_product_id);
    EXPECT_EQ(L"Su\u00efte", suite.m_suite_name);
    EXPECT_EQ(L"4.5.149.2", suite.m_version); // a default of the edition
    ASSERT_EQ(2u, suite.m_update_paths.size());
    EXPECT_EQ(L"setup.msi", suite.m_update_paths.front().m_local);
    // The last field of "Installer|I|setup.msi|0|1"; the 0 before it is the mode.
    EXPECT_EQ(1, suite.m_update_paths.front().m_update_type);
    EXPECT_TRUE(suite.m_proxy.m_proxy_enabled);
    EXPECT_EQ(3128, suite.m_proxy.m_proxy_port);
    EXPECT_EQ("x=1", suite.m_parameters);

    ASSERT_EQ(0, run_tool({L"show", suite_path}, folder.file(L"shown.txt")));
    // An exact comparison, so a changed line ending in the shown text would fail it too.
    EXPECT_EQ(config::write_archive(suite), read_all(folder.file(L"shown.txt")));

    write_all(description, "m_start_counter = 7\nm_outlook_virus_folder_id = store|id\nm_language = DE\n");
    const std::wstring product_path = folder.file(L"product.cfg");
    ASSERT_EQ(0, run_tool({L"write", L"product", L"cnpro", product_path, L"--description", description},
                          folder.file(L"out.txt")));
    config::spyware_impl product;
    config::read_file(product_path, product);
    EXPECT_EQ(7, product.m_start_counter);
    EXPECT_EQ(L"id", product.m_outlook_virus_folder_id[L"store"]);
    EXPECT_EQ(L"DE", product.m_language);

    // Shown text, edited, sealed again: the product reads exactly that text.
    std::string text = read_all(folder.file(L"shown.txt"));
    // The searched text is 20 characters long: 14 for the tag, 5 for KSPRO and 1 for the bracket.
    // The new text is one longer, so the sealed file differs in length as well. If the text were
    // not found, replace would throw and fail the test.
    text.replace(text.find("<m_product_id>KSPRO<"), 20, "<m_product_id>EDITED<");
    write_all(folder.file(L"edited.txt"), text);
    ASSERT_EQ(0, run_tool({L"seal", folder.file(L"edited.txt"), suite_path}, folder.file(L"out.txt")));
    ASSERT_EQ(0, run_tool({L"show", suite_path}, folder.file(L"shown.txt")));
    // The edited text is still held in memory, while shown.txt has been overwritten by the second
    // show.
    EXPECT_EQ(text, read_all(folder.file(L"shown.txt")));
    config::read_file(suite_path, suite);
    EXPECT_EQ(L"EDITED", suite.m_product_id);
}

TEST(settings_tool, writes_the_mail_addin_suite_with_the_anti_virus_values)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    ASSERT_EQ(0, run_tool({L"write", L"suite", L"addin", path}, folder.file(L"out.txt")));
    config::suite_impl suite;
    config::read_file(path, suite);
    EXPECT_EQ(L"CNPRO", suite.m_product_id);
    EXPECT_EQ(L"7.5.149.2", suite.m_version);
    // The launcher path must carry the anti-virus edition's brand although the add-in was named on
    // the command line.
    EXPECT_NE(std::wstring::npos, suite.m_suite_launcher_path.find(L"\\NorvikAntiVirus\\Suite\\"));
}

TEST(settings_tool, refuses_unknown_members_and_commands)
{
    test_support::temp_folder folder;
    const std::wstring description = folder.file(L"bad.txt");
    write_all(description, "m_no_such_member = 1\n");
    const std::wstring path = folder.file(L"product_sys.cfg");
    // Exit code 1 stands for a failure during the work, 2 further down for a wrong command line.
    EXPECT_EQ(1, run_tool({L"write", L"product_sys", L"cnpro", path, L"--description", description},
                          folder.file(L"out.txt")));
    EXPECT_NE(std::string::npos, read_all(folder.file(L"out.txt")).find("unknown member: m_no_such_member"));
    // The entry is refused before anything is saved, so no file may appear.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    EXPECT_EQ(2, run_tool({L"frobnicate"}, folder.file(L"out.txt")));
    // Bytes that were never encrypted must be reported as an error and not printed as they are.
    write_all(path, "plain");
    EXPECT_EQ(1, run_tool({L"show", path}, folder.file(L"out.txt")));
    EXPECT_NE(std::string::npos, read_all(folder.file(L"out.txt")).find("failed to decrypt data"));
}
