// Checks the installed tip-of-the-day files of the source tree through the XML
// wrapper, as the main window reads them: every child element of the root is
// one tip with a number ("no"), exactly one Text and exactly one URL.
#include <windows.h>

#include <set>
#include <string>

#include "replay/unicode.h"
#include "xml/xml.h"

#include <gtest/gtest.h>

namespace {

std::wstring tip_file(const wchar_t* code)
{
    return replay::unicode::to_wide(PRODUCT_RESOURCES_DIR, CP_UTF8) + L"/Tips/TipofDay_" + code + L".xml";
}

// The numbers of the tips in one file, checking each tip on the way.
std::set<std::wstring> check_tips(const wchar_t* code)
{
    std::set<std::wstring> numbers;
    pugi::xml_document document;
    EXPECT_TRUE(xml::load_file(tip_file(code), document)) << code;
    for (const pugi::xml_node& tip : xml::children(document.document_element(), L"")) {
        if (tip.type() != pugi::node_element) continue;
        const std::wstring no = xml::attribute_value(tip, L"no");
        EXPECT_FALSE(no.empty()) << code;
        // A second tip with one number would replace the first.
        EXPECT_TRUE(numbers.insert(no).second) << code << " tip " << no;
        try {
            const std::wstring text = xml::node_text(xml::select_single(tip, L"Text"));
            const std::wstring url = xml::node_text(xml::select_single(tip, L"URL"));
            EXPECT_FALSE(text.empty()) << code << " tip " << no;
            // The tip is shown through the translator as a program value.
            EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n|%")) << code << " tip " << no;
            EXPECT_TRUE(url.empty() || url.compare(0, 4, L"http") == 0) << code << " tip " << no;
        } catch (const xml::BadXml& e) {
            ADD_FAILURE() << code << " tip " << no << ": " << e.what();
        }
    }
    return numbers;
}

} // namespace

TEST(tip_files, both_languages_hold_the_same_well_formed_tips)
{
    const std::set<std::wstring> en = check_tips(L"EN");
    const std::set<std::wstring> de = check_tips(L"DE");
    EXPECT_GE(en.size(), 5u);
    // Same numbers, so a language switch keeps the tip on show.
    EXPECT_EQ(en, de);
}
