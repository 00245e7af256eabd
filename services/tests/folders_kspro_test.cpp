/*
 * Initialises config from the test executable and checks that a longer product name changes the
 * product folder, while the brand folder above it stays the same.
 */
#include "config/folders.h"

#include <shlobj.h>

#include <gtest/gtest.h>

TEST(folders, anti_spyware_edition_shares_the_brand_folder_only)
{
    config::init_module(GetModuleHandleW(nullptr));
    EXPECT_EQ(L"Norvik Anti-Virus qvx", config::product_name());
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    EXPECT_EQ(std::wstring(common) + L"\\NorvikAntiVirus\\Norvik Anti-Virus qvx\\suite.cfg",
              config::suite_cfg_path());
    // Compared without regard to case, since Windows treats differently cased paths as the same
    // folder.
    EXPECT_EQ(0, _wcsicmp(L"C:\\ProgramData\\NorvikAntiVirus\\Norvik Anti-Virus qvx\\",
                          config::common_data_folder().c_str()));
    const std::wstring user = config::product_cfg_path();
    EXPECT_NE(std::wstring::npos,
              user.find(L"\\AppData\\Roaming\\NorvikAntiVirus\\Norvik Anti-Virus qvx\\product.cfg"));
}
