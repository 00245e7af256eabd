/*
 * Checks that version information is read from loaded modules and from paths, and that a failed
 * open returns false and leaves an empty company name instead of an older result.
 */
#include "util/FileVersionInfo.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

TEST(FileVersionInfo, a_module_without_a_version_resource_has_no_company)
{
    util::FileVersionInfo info;
    EXPECT_FALSE(info.open_module(GetModuleHandleW(nullptr))); // test programs carry none
    EXPECT_EQ(L"", info.company_name());
    EXPECT_FALSE(info.open_module(nullptr));
    test_support::temp_folder folder;
    EXPECT_FALSE(info.open(folder.file(L"missing.dll")));
    EXPECT_EQ(L"", info.company_name());
}

TEST(FileVersionInfo, reads_the_company_of_a_system_module)
{
    util::FileVersionInfo info;
    ASSERT_TRUE(info.open_module(GetModuleHandleW(L"kernel32.dll")));
    const std::wstring company = info.company_name();
    EXPECT_FALSE(company.empty());
    // A terminator copied along with the company name would show up here as an embedded zero.
    EXPECT_EQ(std::wstring::npos, company.find(L'\0'));

    // Opening another file resets what was read before.
    EXPECT_FALSE(info.open_module(GetModuleHandleW(nullptr)));
    EXPECT_EQ(L"", info.company_name());
}
