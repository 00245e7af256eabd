// The small tagged value and the conversions between COM strings and the product's.
#include "replay/bstr.h"
#include "replay/unicode.h"
#include "replay/variant.h"

#include <gtest/gtest.h>

#include <string>

using replay::variant;

TEST(variant, reads_an_integer_from_every_kind)
{
    const struct {
        const char* what;
        variant value;
        int32_t expected;
    } cases[] = {
        {"empty", variant(), 0},
        {"integer", variant(int32_t{-42}), -42},
        {"floating point", variant(3.75f), 3},
        {"digits then letters", variant("12ab"), 12},
        {"letters only", variant("ab"), 0},
        {"signed narrow", variant(" -7x"), -7},
        {"wide digits then letters", variant(std::wstring(L"34cd")), 34},
    };
    // A float is truncated towards zero, 3.75 to 3. Text is read up to the first character that
    // cannot belong to the number, so "12ab" gives 12, and text without leading digits gives 0
    // instead of an error.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.value.as_integer()) << c.what;
    EXPECT_EQ(variant::narrow_string, variant("12ab").type());
    EXPECT_EQ(variant::wide_string, variant(std::wstring(L"x")).type());
}

TEST(variant, refuses_a_number_outside_the_integer_range)
{
    try {
        // 1e20 is far above 2147483647, the largest int32_t.
        variant(1e20f).as_integer();
        FAIL() << "no error";
    } catch (const variant::generic& e) {
        EXPECT_EQ("as_integer() failed", e.message());
        EXPECT_EQ("variant", e.category());
    }
}

TEST(bstr, converts_both_ways_keeping_embedded_zeros_and_code_pages)
{
    // The explicit length keeps all four characters; without it the string would end at the
    // embedded zero, after the a.
    const std::wstring text(L"a\0\x00e9\x20ac", 4);
    replay::bstr converted = replay::to_bstr(text);
    ASSERT_NE(nullptr, converted.get());
    // SysStringLen reads the stored length and does not look for a terminator, so the embedded
    // zero counts.
    EXPECT_EQ(4u, SysStringLen(converted.get()));
    EXPECT_EQ(text, replay::to_wstring(converted.get()));

    // A null BSTR is a valid empty string in COM, and both conversions read it so.
    EXPECT_EQ(L"", replay::to_wstring(nullptr));
    EXPECT_EQ("", replay::to_string(nullptr, 28591));

    replay::bstr latin = replay::to_bstr(std::string("Caf\xe9"), 28591);
    EXPECT_EQ(L"Caf\x00e9", replay::to_wstring(latin.get()));
    EXPECT_EQ("Caf\xc3\xa9", replay::to_string(latin.get(), CP_UTF8));
    // Strict: a character the code page cannot show is an error, not a question mark.
    replay::bstr euro = replay::to_bstr(std::wstring(L"\x20ac"));
    EXPECT_THROW(replay::to_string(euro.get(), 28591), replay::unicode::unmappable_character);

    // After release the caller owns the string and must free it, since the wrapper now holds null.
    BSTR handed_over = converted.release();
    EXPECT_EQ(nullptr, converted.get());
    SysFreeString(handed_over);
}
