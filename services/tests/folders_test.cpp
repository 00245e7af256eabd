/*
 * Checks the folder paths that config derives from a module handle and from the stored brand and
 * product names. The init calls write state shared by the whole process, which the path functions
 * then read, so a test initialises before it asks for a path. Expected paths are built on the
 * folders the shell reports, so they hold for any account.
 */
#include "config/folders.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "replay/exception.h"

namespace {

// A failed query is recorded as a test failure and gives an empty text, because the buffer starts
// zeroed.
std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)));
    return path;
}

} // namespace

TEST(folders, anti_virus_edition_names_its_machine_and_user_folders)
{
    config::init_module(GetModuleHandleW(nullptr));
    EXPECT_EQ(L"NorvikAntiVirus", config::brand_folder_name());
    EXPECT_EQ(L"Norvik Anti-Virus", config::product_name());

    const std::wstring machine =
        known_folder(CSIDL_COMMON_APPDATA) + L"\\NorvikAntiVirus\\Norvik Anti-Virus\\";
    EXPECT_EQ(machine, config::common_data_folder());
    EXPECT_EQ(machine + L"suite.cfg", config::suite_cfg_path());
    EXPECT_EQ(machine + L"product_sys.cfg", config::product_sys_cfg_path());
    // Under Wine the machine folder is C:\ProgramData.
    EXPECT_EQ(0, _wcsicmp(L"C:\\ProgramData\\NorvikAntiVirus\\Norvik Anti-Virus\\suite.cfg",
                          config::suite_cfg_path().c_str()));

    const std::wstring user = known_folder(CSIDL_APPDATA) + L"\\NorvikAntiVirus\\Norvik Anti-Virus\\";
    EXPECT_EQ(user, config::user_data_folder());
    EXPECT_EQ(user + L"product.cfg", config::product_cfg_path());
    EXPECT_NE(std::wstring::npos, config::product_cfg_path().find(L"\\AppData\\Roaming\\NorvikAntiVirus\\"));
}

TEST(folders, module_folder_and_file_name_split_at_the_last_backslash)
{
    config::init_module(GetModuleHandleW(nullptr));
    const std::wstring module = test_support::module_path();
    // The folder keeps its trailing backslash, so joining the two parts needs no separator.
    EXPECT_EQ(module, config::module_folder() + config::module_file_name());
    EXPECT_EQ(L'\\', config::module_folder().back());
    EXPECT_EQ(L"services_folders_test.exe", config::module_file_name());
}

TEST(folders, init_alone_recomputes_from_the_stored_names)
{
    config::init_module(GetModuleHandleW(nullptr));
    const std::wstring before = config::suite_cfg_path();
    // This library is loaded in every Windows process, so its handle is at hand without loading or
    // freeing anything.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    config::init(kernel);
    EXPECT_EQ(0, _wcsicmp(L"kernel32.dll", config::module_file_name().c_str()));
    // Only the module changes: init leaves the names read by init_module in place, so the data
    // paths stay the same.
    EXPECT_EQ(before, config::suite_cfg_path());
}

TEST(folders, a_module_without_file_name_fails)
{
    try {
        // No module can be loaded at this address, which makes GetModuleFileName return 0.
        config::init(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(0x10)));
        FAIL() << "expected an error";
    } catch (const replay::exception_w& e) {
        EXPECT_EQ(L"Error. config::init. GetModuleFileName return 0.", e.message_w());
    }
}
