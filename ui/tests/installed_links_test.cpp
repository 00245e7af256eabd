// The library's links to outside programs, called in this test's process, which runs from
// the anti-virus edition's installed program folder: the suite launcher and the tray
// program are the installed ones (the launcher a recorder).
#include <windows.h>

#include <gtest/gtest.h>

#include "config/folders.h"
#include "tests/support/installed_tray.h"
#include "kst/tray_launcher.h"
#include "tests/support/recorded_lines.h"
#include "suite_resources/site_links.h"

namespace {

class installed_links : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        config::init_module(GetModuleHandleW(nullptr));
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", records_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", nullptr);
        DeleteFileW(records_.c_str());
        tray_test::reset_user_state();
    }

    const std::wstring records_ = config::module_folder() + L"started.txt";
};

} // namespace

TEST_F(installed_links, open_suite_link_asks_the_suite_launcher_for_the_product_and_page)
{
    suite_resources::open_suite_link(L"", L"Home");
    suite_resources::open_suite_link(L"KSPRO", L"");
    suite_resources::open_suite_link(L"KSPRO", L"Home");
    const std::string line = ui_test::wait_for_line_containing(records_, "/suite");
    EXPECT_EQ("\"C:\\Program Files (x86)\\NorvikAntiVirus\\Suite\\SuiteLauncher.exe\" /suite /pcode=KSPRO "
              "/url=http://www.example.com/community/Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0"
              "&Goto_Page=Home",
              line);
    Sleep(500); // time for a start that should not have happened
    EXPECT_EQ(1u, ui_test::recorded_lines(records_).size()) << ui_test::dump(records_);
}

TEST_F(installed_links, launch_tray_command_hands_the_command_to_the_editions_tray)
{
    // An unquoted path under "Program Files" would start this program first.
    const std::wstring trap = L"C:\\Program.exe";
    ASSERT_TRUE(CopyFileW(L"C:\\Program Files (x86)\\NorvikAntiVirus\\Suite\\SuiteLauncher.exe", trap.c_str(),
                          FALSE));

    EXPECT_TRUE(kst::launch_tray_command(L"/translate"));
    const std::wstring& log = tray_test::anti_virus().log_file;
    EXPECT_TRUE(tray_test::wait_for_log_line(log, "processing command line: /translate"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(ui_test::recorded_lines(records_).empty()) << ui_test::dump(records_);
    DeleteFileW(trap.c_str());
}
