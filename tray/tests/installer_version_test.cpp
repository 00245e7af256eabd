// Versions of installer packages and their comparison: an executable's version resource
// (the recorder built as a setup program) and a Windows Installer package made here; the
// cache that reads a package once per state of its file.
#include "installer_version.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "installer_version_cache.h"
#include "replay/com_apartment.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_packages.h"

namespace {

// The build's recorder_setup.exe: this program lies in <build>\tray\tests.
std::wstring setup_program()
{
    std::wstring folder = test_support::module_path();
    for (int up = 0; up < 3; ++up) folder.erase(folder.rfind(L'\\'));
    return folder + L"\\standins\\recorder\\recorder_setup.exe";
}

} // namespace

TEST(installer_version, versions_compare_part_by_part)
{
    const struct {
        const wchar_t *a, *b;
        bool older;
    } rows[] = {
        {L"7.5.149.2", L"7.5.150.0", true},
        {L"7.5.150.0", L"7.5.149.2", false},
        {L"7.10", L"7.9", false},
        {L"7.9", L"7.10", true},
        {L"7,5", L"7.5", false},
        {L"7.5", L"7.5.1", false}, // equal common parts
        {L"7.5.1", L"7.5", false},
        {L"", L"7.5", false},   // an empty version is never older
        {L"7.x", L"7.1", true}, // a part without digits is 0
        {L"7..5", L"7.4", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.older, is_older_version(row.a, row.b)) << std::string(row.a, row.a + wcslen(row.a));
}

TEST(installer_version, splitting_and_trimming)
{
    using parts = std::vector<std::wstring>;
    EXPECT_EQ((parts{L"7", L"5", L"150"}), split_version(L".7..5,150,", L".,"));
    EXPECT_TRUE(split_version(L"", L".,").empty());
    EXPECT_EQ(L"7.5.150.0", trim_whitespace_right(L"7.5.150.0 \t\f\v\n\r "));
    EXPECT_EQ(L"", trim_whitespace_right(L" \t\r\n"));
    EXPECT_EQ(L" a b", trim_whitespace_right(L" a b"));
}

TEST(installer_version, packages_are_read_by_their_extension)
{
    replay::com_apartment com;
    test_support::temp_folder folder;
    const std::wstring exe = folder.file(L"setup.exe");
    ASSERT_TRUE(CopyFileW(setup_program().c_str(), exe.c_str(), FALSE)) << "no recorder_setup.exe";
    ASSERT_TRUE(CopyFileW(exe.c_str(), folder.file(L"setup.exe.bak").c_str(), FALSE));
    ASSERT_TRUE(tray_test::make_msi(folder.file(L"setup.Msi"), L"7.5.150.0  "));

    // The version resource's two trailing blanks are gone.
    EXPECT_EQ(L"7.5.150.0", installer_package_version(exe, L"ProductVersion"));
    EXPECT_EQ(L"7.5.150.0", installer_package_version(folder.file(L"setup.Msi"), L"ProductVersion"));
    EXPECT_EQ(L"", installer_package_version(folder.file(L"setup.exe.bak"), L"ProductVersion"));
    EXPECT_EQ(L"", installer_package_version(folder.file(L"setup"), L"ProductVersion"));
    EXPECT_EQ(L"", installer_package_version(exe, L"NoSuchKey"));
    // Not a package at all, or missing: empty, never a failure.
    EXPECT_EQ(L"", installer_package_version(folder.file(L"missing.msi"), L"ProductVersion"));
    test_support::write_all(folder.file(L"text.exe"), "not a program");
    EXPECT_EQ(L"", installer_package_version(folder.file(L"text.exe"), L"ProductVersion"));
}

// The package is read once per state of its file (size, write and creation times), not
// at every question: an MSI package is opened through the installer's automation.
TEST(installer_version, a_package_is_read_again_only_when_its_file_changed)
{
    test_support::temp_folder folder;
    const std::wstring package = folder.file(L"setup.msi");
    int reads = 0;
    installer_version_cache versions([&](const std::wstring& path) {
        ++reads;
        return L"version of " + std::to_wstring(test_support::read_shared(path, std::string()).size());
    });
    test_support::write_all(package, "1234");
    EXPECT_EQ(L"version of 4", versions.version(package));
    EXPECT_EQ(L"version of 4", versions.version(package));
    EXPECT_EQ(1, reads);

    test_support::write_all(package, "123456");
    EXPECT_EQ(L"version of 6", versions.version(package));
    EXPECT_EQ(2, reads);
    // Rewritten with the same size: the write time tells.
    FILETIME later = {};
    {
        HANDLE file = CreateFileW(package.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        FILETIME written = {};
        GetFileTime(file, nullptr, nullptr, &written);
        later = written;
        later.dwHighDateTime += 1;
        SetFileTime(file, nullptr, nullptr, &later);
        CloseHandle(file);
    }
    EXPECT_EQ(L"version of 6", versions.version(package));
    EXPECT_EQ(3, reads);

    // A file whose attributes cannot be read is read every time.
    const std::wstring missing = folder.file(L"missing.msi");
    versions.version(missing);
    versions.version(missing);
    EXPECT_EQ(5, reads);
}
