/*
 * Checks conversion between wide text and code page bytes in both directions, plus the rule for
 * which code pages accept conversion flags. Expected bytes are spelled out as hex escapes, so the
 * results do not depend on the encoding of the source. The third argument of to_multibyte selects
 * strict conversion: strict throws on a character the code page lacks, lenient puts the code
 * page's default character there. The tests share no state and can run in any order.
 */
#include "replay/unicode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

using namespace replay::unicode;

namespace {

char default_character(unsigned codepage)
{
    // Zeroed first, so a failed query yields a zero character; the helper returns a value and so
    // cannot use ASSERT_TRUE, which needs a void function.
    CPINFOEXA info{};
    EXPECT_TRUE(GetCPInfoExA(codepage, 0, &info));
    return static_cast<char>(info.DefaultChar[0]);
}

} // namespace

TEST(to_multibyte, strict_refuses_what_the_code_page_cannot_show_and_lenient_substitutes)
{
    // The literal is split because b is a hex digit: unsplit, the escape would run on as 65E5b.
    const std::wstring text = L"a\x65E5"
                              L"b\x00e9";
    EXPECT_THROW(to_multibyte(text, 1252, true), unmappable_character);
    EXPECT_EQ(std::string("a") + default_character(1252) + "b\xe9", to_multibyte(text, 1252, false));
    // Text the code page can show passes either way.
    EXPECT_EQ("a\xe9", to_multibyte(L"a\x00e9", 1252, true));
    EXPECT_EQ("\x93\xfa", to_multibyte(L"\x65E5", 932, true));
}

TEST(to_multibyte, utf8_and_utf7_never_report_unmappable_characters)
{
    const std::wstring text = L"a\x65E5\xD83D\xDE00"; // CJK and a surrogate pair
    EXPECT_EQ("a\xe6\x97\xa5\xf0\x9f\x98\x80", to_multibyte(text, CP_UTF8, true));
    EXPECT_NO_THROW(to_multibyte(L"\xD800x", CP_UTF8, true)); // a lone surrogate
    // Bytes FF and FE never occur in UTF-8, and C3 is a lead byte without its continuation.
    EXPECT_NO_THROW(to_wide("\xff\xfe\xc3", CP_UTF8));
    EXPECT_EQ(text, to_wide(to_multibyte(text, CP_UTF8, true), CP_UTF8));
    EXPECT_EQ(text, to_wide(to_multibyte(text, CP_UTF7, true), CP_UTF7));
}

TEST(to_wide, converts_and_reports_invalid_input)
{
    EXPECT_EQ(L"\x00e9", to_wide("\xe9", 1252));
    EXPECT_EQ(L"\x65E5", to_wide("\x93\xfa", 932));
    EXPECT_THROW(to_wide("\x93", 932), unmappable_character); // a lone lead byte
}

TEST(unicode, empty_text_and_unknown_code_pages)
{
    // Empty text returns before the code page matters: 12345 is refused below as soon as there is
    // a character to convert.
    EXPECT_EQ("", to_multibyte(L"", 12345, true));
    EXPECT_EQ(L"", to_wide("", 12345));
    EXPECT_THROW(to_multibyte(L"x", 12345, false), invalid_codepage);
    EXPECT_THROW(to_wide("x", 12345), invalid_codepage);

    invalid_codepage e;
    EXPECT_STREQ("unicode.invalid_codepage[]", e.what());
    EXPECT_EQ("unicode.unmappable_character", unmappable_character().category());
    EXPECT_EQ("unicode.out_of_memory", out_of_memory().category());
}

TEST(unicode, one_byte_per_character_passes_bytes_through)
{
    EXPECT_EQ(static_cast<unsigned>(-1), one_byte_per_character);
    EXPECT_EQ(std::string("a\x80\xff"), to_multibyte(L"a\x0080\x00ff", one_byte_per_character, true));
    // U+0100 is the first value that does not fit in a byte, and even lenient mode throws instead
    // of substituting.
    EXPECT_THROW(to_multibyte(L"a\x0100", one_byte_per_character, false), unmappable_character);
    EXPECT_EQ(L"a\x0080\x00ff", to_wide(std::string("a\x80\xff"), one_byte_per_character));
    const std::string all = [] {
        std::string s;
        for (int c = 1; c < 256; ++c) s.push_back(static_cast<char>(c));
        return s;
    }();
    EXPECT_EQ(all, to_multibyte(to_wide(all, one_byte_per_character), one_byte_per_character, true));
}

TEST(codepage_accepts_flags, refuses_stateful_and_utf_code_pages)
{
    for (unsigned cp : {42u, 50221u, 50222u, 50225u, 50227u, 50229u, 52936u, 54936u, 57002u, 57006u, 57011u,
                        65000u, 65001u})
        EXPECT_FALSE(codepage_accepts_flags(cp)) << cp;
    // Includes the neighbours of the refused ranges: 50220 below 50221, and 57001 and 57012 around
    // 57002 to 57011.
    for (unsigned cp : {0u, 932u, 1252u, 28591u, 50220u, 57001u, 57012u, 20866u})
        EXPECT_TRUE(codepage_accepts_flags(cp)) << cp;
}
