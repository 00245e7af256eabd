/*
 * Checks that system error codes become text in narrow and wide form, with the trailing line break
 * either trimmed or kept, and that an unknown code gives empty text.
 */
#include "util/system_error.h"

#include <windows.h>

#include <gtest/gtest.h>

// Wine's texts differ from Windows': only their shape is checked.
TEST(system_error_text, is_the_system_text_without_its_line_break)
{
    for (unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_CLASS_ALREADY_EXISTS}) {
        const std::string text = util::system_error_text(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE('\n', text.back()) << code;
        EXPECT_NE('\r', text.back()) << code;

        const std::wstring wide = util::format_system_error(code);
        ASSERT_GE(wide.size(), 2u) << code;
        EXPECT_EQ(L'\n', wide.back()) << code; // kept
        // Cuts the trailing CR and LF before comparing. The narrow text is widened char by char,
        // which matches only for ASCII messages.
        EXPECT_EQ(std::wstring(text.begin(), text.end()), wide.substr(0, wide.find_last_not_of(L"\r\n") + 1));
        EXPECT_EQ(std::wstring(text.begin(), text.end()), util::system_error_text_w(code));
    }
}

TEST(system_error_text, is_empty_for_an_unknown_code)
{
    // Bit 29 is set in this code. Windows reserves that bit for applications, so no system message
    // can match.
    EXPECT_EQ("", util::system_error_text(0x2000ABCD));
    EXPECT_EQ(L"", util::format_system_error(0x2000ABCD));
    EXPECT_EQ(L"", util::system_error_text_w(0x2000ABCD));
}
