// The Authenticode check of installer packages: the packages sign_packages signed with a
// throw-away key pass, unsigned and changed ones fail, and a rejection is logged once per
// state of its file.
#include "installer_signature_check.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/test_packages.h"

namespace {

constexpr long unsigned_file = static_cast<long>(0x800B0100); // TRUST_E_NOSIGNATURE
constexpr long changed_file = static_cast<long>(0x80096010);  // TRUST_E_BAD_DIGEST

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string rejected(const std::wstring& path, const char* code)
{
    return "Installer package rejected: " + narrow(path) + ", signature check returned " + code;
}

} // namespace

TEST(installer_signature_check, signed_packages_verify_and_unsigned_or_changed_ones_fail)
{
    const std::wstring packages = tray_test::signed_packages_folder();
    test_support::temp_folder folder;
    const std::wstring changed = folder.file(L"changed.exe");
    ASSERT_TRUE(CopyFileW((packages + L"setup.exe").c_str(), changed.c_str(), FALSE)) << "no signed packages";
    ASSERT_TRUE(tray_test::flip_byte(changed, tray_test::setup_code_offset));

    const struct {
        std::wstring path;
        long result;
    } rows[] = {
        {packages + L"setup.exe", 0},
        {packages + L"setup.msi", 0},
        {packages + L"unsigned.exe", unsigned_file},
        {packages + L"unsigned.msi", unsigned_file},
        {changed, changed_file},
    };
    for (const auto& row : rows) EXPECT_EQ(row.result, verify_file_signature(row.path)) << narrow(row.path);
}

TEST(installer_signature_check, a_rejection_is_logged_once_until_the_file_changes)
{
    const std::wstring packages = tray_test::signed_packages_folder();
    test_support::temp_folder folder;
    const std::wstring package = folder.file(L"setup.exe");
    ASSERT_TRUE(CopyFileW((packages + L"unsigned.exe").c_str(), package.c_str(), FALSE))
        << "no signed packages";
    test_support::captured_log log;
    installer_signature_check check;
    const std::string unsigned_line = rejected(package, "0x800b0100");
    auto count = [&](const std::string& line) {
        int n = 0;
        for (const auto& logged : log.lines()) n += logged == line ? 1 : 0;
        return n;
    };

    // Offered with every refresh, opened once: told once.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(check.accepted(package));
    EXPECT_FALSE(check.accepted_now(package));
    EXPECT_EQ(1, count(unsigned_line)) << log.dump();

    // Replaced by the signed package, then changed in place: each state judged anew.
    ASSERT_TRUE(CopyFileW((packages + L"setup.exe").c_str(), package.c_str(), FALSE));
    EXPECT_TRUE(check.accepted(package));
    EXPECT_TRUE(check.accepted_now(package));
    ASSERT_TRUE(tray_test::flip_byte(package, tray_test::setup_code_offset));
    EXPECT_FALSE(check.accepted(package));
    EXPECT_FALSE(check.accepted(package));
    EXPECT_EQ(1, count(rejected(package, "0x80096010"))) << log.dump();
    // The unsigned package back again is told again.
    ASSERT_TRUE(CopyFileW((packages + L"unsigned.exe").c_str(), package.c_str(), FALSE));
    EXPECT_FALSE(check.accepted(package));
    EXPECT_EQ(2, count(unsigned_line)) << log.dump();
    EXPECT_EQ(3u, log.lines().size()) << log.dump();
}
