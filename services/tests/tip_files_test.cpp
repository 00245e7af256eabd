// Checks the installed tip-of-the-day files of the source tree: every child of
// the root is one tip with a number ("no"), one Text and one URL.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "replay/unicode.h"

#include <gtest/gtest.h>

namespace {

std::string read_tip_file(const wchar_t* code)
{
    const std::wstring path =
        replay::unicode::to_wide(PRODUCT_RESOURCES_DIR, CP_UTF8) + L"/Tips/TipofDay_" + code + L".xml";
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    EXPECT_TRUE(in.is_open()) << code;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count_matches(const std::string& text, const std::regex& pattern)
{
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// The numbers of the tips in one file, checking each tip on the way. The
// files are laid out one element per line, which these patterns rely on.
std::set<std::string> check_tips(const wchar_t* code)
{
    static const std::regex tip_pattern("<tip no=\"([^\"]*)\">([\\s\\S]*?)</tip>");
    static const std::regex text_pattern("<Text>([^<]*)</Text>");
    static const std::regex url_pattern("<URL>([^<]*)</URL>");
    // Any '&' must start one of the entities an XML parser knows.
    static const std::regex stray_ampersand("&(?!(lt|gt|amp|quot|apos);)");

    const std::string file = read_tip_file(code);
    EXPECT_EQ(0u, count_matches(file, stray_ampersand)) << code;
    EXPECT_EQ(count_matches(file, std::regex("<tip[ >]")), count_matches(file, tip_pattern)) << code;

    std::set<std::string> numbers;
    for (std::sregex_iterator it(file.begin(), file.end(), tip_pattern), end; it != end; ++it) {
        const std::string no = (*it)[1];
        const std::string body = (*it)[2];
        EXPECT_FALSE(no.empty()) << code;
        // A second tip with one number would replace the first.
        EXPECT_TRUE(numbers.insert(no).second) << code << " tip " << no;
        EXPECT_EQ(1u, count_matches(body, text_pattern)) << code << " tip " << no;
        EXPECT_EQ(1u, count_matches(body, url_pattern)) << code << " tip " << no;

        std::smatch text, url;
        if (std::regex_search(body, text, text_pattern)) {
            const std::string value = text[1];
            EXPECT_FALSE(value.empty()) << code << " tip " << no;
            // The tip is shown through the translator as a program value.
            EXPECT_EQ(std::string::npos, value.find_first_of("\r\n|%")) << code << " tip " << no;
            EXPECT_NO_THROW(replay::unicode::to_wide(value, CP_UTF8));
        }
        if (std::regex_search(body, url, url_pattern)) {
            const std::string value = url[1];
            EXPECT_TRUE(value.empty() || value.compare(0, 4, "http") == 0) << code << " tip " << no;
        }
    }
    return numbers;
}

} // namespace

TEST(tip_files, both_languages_hold_the_same_well_formed_tips)
{
    const std::set<std::string> en = check_tips(L"EN");
    const std::set<std::string> de = check_tips(L"DE");
    EXPECT_GE(en.size(), 5u);
    // Same numbers, so a language switch keeps the tip on show.
    EXPECT_EQ(en, de);
}
