// The application object in this test's process, on settings of its own names.
#include "kst/application.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "config/folders.h"
#include "tests/support/own_settings.h"

// The getters must hand out one lasting object each: a second call has to return the same pointer.
TEST(application, makes_each_interface_once)
{
    ui_test::write_own_settings();
    kst::application application;
    htmlayout_product::gui_interface* gui = application.get_gui_interface();
    ASSERT_NE(nullptr, gui);
    EXPECT_EQ(gui, application.get_gui_interface());
    EXPECT_STREQ(L"UI Test", gui->get_title());
    EXPECT_TRUE(gui->is_ready());
    SIZE size = {1, 1};
    // The size starts as 1 by 1, so the zeros expected below prove that both fields were written.
    gui->get_min_size(&size); // no window yet
    EXPECT_EQ(0, size.cx);
    EXPECT_EQ(0, size.cy);

    htmlayout_product::command_interface* commands = application.get_command_interface();
    ASSERT_NE(nullptr, commands);
    EXPECT_EQ(commands, application.get_command_interface());
}

TEST(application, an_unreadable_product_file_is_replaced_by_defaults)
{
    ui_test::write_own_settings();
    const std::wstring product = config::product_cfg_path();
    // A copy left by an earlier run would satisfy the last check even if nothing had been set
    // aside.
    DeleteFileW((product + L".bad").c_str());
    HANDLE file = CreateFileW(product.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    // The 19 bytes are the text without its terminating null.
    WriteFile(file, "not a settings file", 19, &written, nullptr);
    CloseHandle(file);

    EXPECT_NO_THROW(kst::application());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((product + L".bad").c_str()));
}

TEST(application, an_unreadable_suite_file_fails_the_creation)
{
    ui_test::write_own_settings();
    // Unlike the product file, this one has no defaults to fall back on, so the constructor
    // throws.
    DeleteFileW(config::suite_cfg_path().c_str());
    EXPECT_THROW(kst::application(), std::exception);
}

TEST(application, a_view_that_cannot_be_made_is_reported_and_tried_again)
{
    ui_test::write_own_settings();
    kst::application second;
    {
        // Only one window class of that name can exist: while the first application's
        // view holds it, the second one's view cannot be made.
        kst::application first;
        ASSERT_NE(nullptr, first.get_gui_interface());
        // Capturing starts after the first view exists, so the reported line can only come from
        // the second application.
        test_support::captured_log log;
        EXPECT_EQ(nullptr, second.get_gui_interface());
        EXPECT_TRUE(log.has_line_containing("get_gui_interface: exception: ")) << log.dump();
    }
    // The first application is gone by now; the same object succeeds, so its earlier failure was
    // not remembered.
    EXPECT_NE(nullptr, second.get_gui_interface());
}
