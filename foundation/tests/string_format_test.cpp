#include <windows.h>

#include "util/string_format.h"

#include <gtest/gtest.h>

TEST(string_format, long_text_comes_back_whole)
{
    const std::string long_text(5000, 'q');
    EXPECT_EQ(long_text, util::string_printf("%s", long_text.c_str()));
    const std::wstring long_wide(5000, L'q');
    EXPECT_EQ(long_wide, util::wstring_printf(L"%s", long_wide.c_str()));
    EXPECT_EQ(L"<" + long_wide + L">", util::format_wstring(L"<%s>", long_wide.c_str()));
    // Exactly at the first buffer's size: no terminator fits, so it must grow once.
    const std::string edge(1024, 'e');
    EXPECT_EQ(edge, util::string_printf("%s", edge.c_str()));
}

TEST(string_format, microsoft_width_rules)
{
    // %s takes the width of the format, %S the other one.
    EXPECT_EQ(L"wide", util::wstring_printf(L"%s", L"wide"));
    EXPECT_EQ(L"narrow", util::wstring_printf(L"%S", "narrow"));
    EXPECT_EQ("wide", util::string_printf("%S", L"wide"));
    EXPECT_EQ(L"wide", util::format_wstring(L"%s", L"wide"));
    EXPECT_EQ("-12345678901", util::string_printf("%I64d", -12345678901LL));
    EXPECT_EQ("0x0000002a", util::string_printf("0x%08x", 42u));
    EXPECT_EQ("2026/01/05 07:08:09 +  ",
              util::string_printf("%.4d/%.2d/%.2d %.2d:%.2d:%.2d %c  ", 2026, 1, 5, 7, 8, 9, '+'));
}

TEST(string_format, argument_the_code_page_cannot_carry_keeps_the_rest_of_the_text)
{
    // U+65E5 has no place in code page 1252, and a lone surrogate in none: msvcrt refuses
    // the whole text; the formatter falls back to the code page's default character.
    CPINFOEXA info{};
    ASSERT_TRUE(GetCPInfoExA(CP_ACP, 0, &info));
    const std::string d(1, static_cast<char>(info.DefaultChar[0]));
    const wchar_t surrogate[] = {0xD800, 0};
    EXPECT_EQ("failed to load index page: a" + d + "b.html",
              util::string_printf("failed to load index page: %S", L"a\x65E5"
                                                                   L"b.html"));
    EXPECT_EQ(
        "x" + d + "y 42 -7 1.5 0x2a w  [n]",
        util::string_printf("x%Sy %I64d %d %.1f 0x%x %-3S[%s]", surrogate, 42LL, -7, 1.5, 42u, L"w", "n"));
    const std::string long_text(3000, 'q');
    EXPECT_EQ(long_text + d, util::string_printf("%s%S", long_text.c_str(), L"\x65E5"));
}
