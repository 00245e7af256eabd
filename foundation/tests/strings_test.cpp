/*
 * Pins down the edge cases of the string helpers: splitting, replacing, trimming, case mapping,
 * conversion between narrow and wide, and escaping of text for the log. Tests feed in literals and
 * compare the results; they share no state and can run in any order. Larger sets of inputs stand
 * in tables of input and expected output.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

using strings = std::vector<std::string>;
using wstrings = std::vector<std::wstring>;

TEST(strings, split_keeps_empty_fields_tokenize_skips_them)
{
    // Each separator ends a field, so three commas give four fields, the last one empty. By the
    // same rule an empty text is one empty field.
    EXPECT_EQ((strings{"a", "", "b", ""}), util::split("a,,b,", ","));
    // The second argument is a set of single characters, not one separator string.
    EXPECT_EQ((strings{"a", "b", "c"}), util::split("a;b,c", ",;"));
    EXPECT_EQ((strings{""}), util::split("", ","));
    EXPECT_EQ((wstrings{L"a", L"b"}), util::tokenize_w(L",,a,,b,", L","));
    EXPECT_TRUE(util::tokenize_w(L",,,", L",").empty());
}

TEST(strings, replace_all_scans_on_after_each_replacement)
{
    std::string s = "aaa";
    // Each of the three letters becomes two, giving six. Searching the inserted text again would
    // find another "a" every time and never end.
    util::replace_all(s, "a", "aa");
    EXPECT_EQ("aaaaaa", s);
    EXPECT_EQ("x-y-z", util::replace_all_copy("x y z", " ", "-"));
    EXPECT_EQ("abc", util::replace_all_copy("abc", "", "q")); // nothing to find
    std::wstring w = L"|a||b|";
    util::replace_all_w(w, L"||", L"|");
    EXPECT_EQ(L"|a|b|", w);
}

TEST(strings, trimming_and_digits)
{
    EXPECT_EQ(L"a b", util::trim(L"  a b \t"));
    EXPECT_EQ(L"", util::trim(L"   "));
    EXPECT_EQ(L"path", util::trim_right(L"path\\\\", L"\\"));
    EXPECT_EQ(L"", util::trim_right(L"\\\\", L"\\"));
    // Empty text passes, so a caller that needs an actual number has to check for emptiness as
    // well.
    EXPECT_TRUE(util::is_all_digits(L""));
    EXPECT_TRUE(util::is_all_digits(L"0123"));
    EXPECT_FALSE(util::is_all_digits(L"12a"));
    EXPECT_FALSE(util::is_all_digits(L"\x0663")); // an Arabic-Indic digit is not a classic digit
}

TEST(strings, case_mapping_leaves_characters_beyond_one_byte_alone)
{
    EXPECT_EQ(L"ABC\x65E5", util::to_upper_w(L"abc\x65E5"));
    // U+0416 is a capital with a lower-case form, yet it stays: only characters that fit in one
    // byte are mapped.
    EXPECT_EQ(L"abc\x0416", util::to_lower_w(L"ABC\x0416"));
    EXPECT_TRUE(util::iequals_w(L"Language_EN.xml", L"LANGUAGE_en.XML"));
    EXPECT_TRUE(util::starts_with("/attach_deleted x", "/attach_deleted"));
    // A suffix longer than the text has to be turned down before any position is computed from the
    // lengths.
    EXPECT_FALSE(util::ends_with("a", "ab"));
}

TEST(strings, narrow_and_wide_round_trip)
{
    EXPECT_EQ("C:\\a b\\x.txt", util::to_narrow(L"C:\\a b\\x.txt"));
    EXPECT_EQ(L"C:\\a b\\x.txt", util::to_wide("C:\\a b\\x.txt"));
    EXPECT_EQ("", util::to_narrow(L""));
}

TEST(strings, control_characters_are_escaped_for_one_log_line)
{
    // Return, line feed, tab and zero get short names, other controls \x and their hex digits,
    // while a printable \x00e9 stays. Direction marks such as U+202E are escaped too, since they
    // reorder what a reader sees. The length 10 keeps the text behind the inner zero: 4 + 1 + 5.
    const struct {
        std::wstring in, out;
    } rows[] = {
        {L"C:\\a b\\c.txt", L"C:\\a b\\c.txt"},
        {L"/a\r\nforged", L"/a\\r\\nforged"},
        {std::wstring(L"/msg\0/quit", 10), L"/msg\\0/quit"},
        {L"\t\x1b[1m\x7f", L"\\t\\x1b[1m\\x7f"},
        {L"\x2028\x00e9", L"\\x2028\x00e9"},
        {L"invoice\x202e"
         L"fdp.exe \x2066x\x2069 \x200f\x061c",
         L"invoice\\x202efdp.exe \\x2066x\\x2069 \\x200f\\x061c"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.out, util::escape_control_characters_w(row.in));
}

TEST(strings, outside_text_for_the_log_is_cut_after_1024_characters_and_escaped)
{
    // 1023 + 2 + 6 = 1031 characters. The cut after 1024 keeps \r and drops \n, and the note gives
    // the full length. Cutting comes before escaping: 1024 line feeds grow to 2048 characters and
    // still carry no note.
    const std::wstring long_line = std::wstring(1023, L'a') + L"\r\nforged";
    const struct {
        std::wstring in, out;
    } rows[] = {
        {std::wstring(1024, L'a'), std::wstring(1024, L'a')},
        {std::wstring(1024, L'\n'),
         [] {
             std::wstring escaped;
             for (int i = 0; i < 1024; ++i) escaped += L"\\n";
             return escaped;
         }()},
        {long_line, std::wstring(1023, L'a') + L"\\r ... (1031 characters)"},
        // The pair that the limit would split is left out whole.
        {std::wstring(1023, L'a') + L"\xD83D\xDE00"
                                    L"b",
         std::wstring(1023, L'a') + L" ... (1026 characters)"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.out, util::loggable_w(row.in));
}
