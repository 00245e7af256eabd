// The notification template: read one byte per character, line by line, the first
// placeholder replaced; a template without it, or none at all, is an error.
#include "tray_notification.h"

#include "replay/exception.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell_utilities.h"
#include "tests/support/file_contents.h"

namespace {

std::wstring template_path()
{
    const std::wstring folder = program_folder() + L"\\HTML";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\tray_notification.html";
}

} // namespace

TEST(tray_notification, the_template_is_filled_once_byte_by_byte)
{
    test_support::write_all(template_path(), "<p>\xE9</p>\r\n<b>|MessageText|</b>\r\n<i>|MessageText|</i>");
    EXPECT_EQ(L"<p>\x00e9</p>\n<b>This is a test message.</b>\n<i>|MessageText|</i>\n",
              load_notification_html(L"This is a test message."));
}

TEST(tray_notification, a_template_without_placeholder_or_file_is_an_error)
{
    test_support::write_all(template_path(), "<p>no place for the text</p>");
    EXPECT_THROW(load_notification_html(L"x"), replay::exception_w);
    DeleteFileW(template_path().c_str());
    EXPECT_THROW(load_notification_html(L"x"), replay::exception_w);
}
