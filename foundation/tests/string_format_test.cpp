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
    EXPECT_EQ("2026/01/05 07:08:09 +  ", util::string_printf("%.4d/%.2d/%.2d %.2d:%.2d:%.2d %c  ", 2026, 1, 5, 7, 8, 9, '+'));
}

TEST(string_format, unencodable_argument_ends_instead_of_looping)
{
    // A wide argument the narrow formatter cannot convert makes msvcrt report failure
    // at every buffer size; the doubling must stop at the cap.
    const wchar_t bad[] = {0xD800, 0};
    std::string out = util::string_printf("x%Sy", bad);
    EXPECT_LE(out.size(), util::max_formatted_length);
}
