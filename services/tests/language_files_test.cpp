// Checks the installed language files of the source tree against the list of
// keys that the programs look up (resources/Languages/keys.txt: key, kind,
// program, where; tab separated).
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Product/Language.h"
#include "Product/Localization.h"
#include "replay/unicode.h"
#include "util/strings.h"

#include <gtest/gtest.h>

using Product::Language;

namespace {

std::wstring resources_dir()
{
    // The macro holds UTF-8 bytes, so a source path with other than ASCII letters survives the
    // conversion.
    return replay::unicode::to_wide(PRODUCT_RESOURCES_DIR, CP_UTF8);
}
std::wstring languages_dir()
{
    return resources_dir() + L"/Languages/";
}
// Each code needs its Language_ file in the folder, since the fixture loads them all before every
// test. The placeholder comparison names EN and DE itself and does not follow this list.
const wchar_t* const codes[] = {L"EN", L"DE"};

// One line of the key list. The kind decides which rules a text has to meet; the last field is
// only required not to be empty.
struct key_use {
    std::wstring key;
    std::string kind;
    std::string program;
    std::string where;
};

// A kind missing here is reported, so that a misspelt one cannot silently escape the checks that
// select by kind.
const std::set<std::string> known_kinds = {"header",        "menu",  "tip",    "balloon", "balloon-title",
                                           "notification",  "popup", "page",   "text",    "message",
                                           "message-title", "mail",  "subject"};

std::vector<key_use> read_key_list()
{
    std::ifstream in(std::filesystem::path(languages_dir() + L"keys.txt"), std::ios::binary);
    std::vector<key_use> uses;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read as binary, so a Windows line end leaves its carriage return, which
        // would otherwise stick to the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields = util::split(line, "\t");
        EXPECT_EQ(4u, fields.size()) << line;
        // The expectation above only records the fault and goes on. Skipping the line keeps the
        // accesses up to fields[3] within bounds.
        if (fields.size() != 4) continue;
        uses.push_back({replay::unicode::to_wide(fields[0], CP_UTF8), fields[1], fields[2], fields[3]});
    }
    return uses;
}

// The keys of a file as its entry lines name them, upper-cased, found
// independently of the parser under test.
std::set<std::wstring> keys_in_file(const std::wstring& code)
{
    std::ifstream in(std::filesystem::path(languages_dir() + L"Language_" + code + L".xml"),
                     std::ios::binary);
    std::set<std::wstring> keys;
    std::string line;
    // The pattern includes the opening quote, so the key starts right behind it.
    const std::string open = "<string id=\"";
    while (std::getline(in, line)) {
        const size_t start = line.find(open);
        if (start == std::string::npos) continue;
        // Searches from behind the opening quote, so the match is the end of the key itself. An
        // entry line without this end is left out of the set.
        const size_t end = line.find("\">", start + open.size());
        if (end == std::string::npos) continue;
        // Lookups ignore case, so keys are compared in upper case. A key that occurs twice in the
        // file counts once in the set.
        keys.insert(util::to_upper_w(
            replay::unicode::to_wide(line.substr(start + open.size(), end - start - open.size()), CP_UTF8)));
    }
    return keys;
}

// The printf-like conversions in order ("%%" is a plain percent sign).
std::vector<std::wstring> percent_conversions(const std::wstring& text)
{
    std::vector<std::wstring> found;
    // A percent sign as the last character ends the loop, as no letter follows it.
    for (size_t i = text.find(L'%'); i != std::wstring::npos && i + 1 < text.size(); i = text.find(L'%', i)) {
        if (text[i + 1] != L'%') found.push_back(text.substr(i, 2));
        // Steps over both characters. In "50%% of %d" the pair is passed as a whole, so its second
        // sign cannot start a conversion and only %d is found.
        i += 2;
    }
    return found;
}

// The names written between two bars, sorted.
std::vector<std::wstring> bar_references(const std::wstring& text)
{
    std::vector<std::wstring> found;
    size_t open = text.find(L'|');
    while (open != std::wstring::npos) {
        const size_t close = text.find(L'|', open + 1);
        if (close == std::wstring::npos) {
            // The marker keeps a lone bar visible in comparisons: "|A| and |B" gives A and the
            // marker, which differs from a text with both names closed.
            found.push_back(L"(unmatched bar)");
            break;
        }
        found.push_back(text.substr(open + 1, close - open - 1));
        open = text.find(L'|', close + 1);
    }
    // A translation may need another word order, so only the names and how often they occur count.
    std::sort(found.begin(), found.end());
    return found;
}

// Length as shown: placeholders filled with long but plausible values.
size_t shown_length(std::wstring text)
{
    // This name has 21 characters where the placeholder has 13, so a text can pass the limit only
    // once it is filled in.
    util::replace_all_w(text, L"|ProductName|", L"Norvik Anti-Virus qvx");
    util::replace_all_w(text, L"%d", L"999999");
    util::replace_all_w(text, L"%s", L"100:00:00");
    util::replace_all_w(text, L"%%", L"%");
    // Counts UTF-16 units, the unit in which Windows sizes its text buffers.
    return text.size();
}

// Runs anew for each test, so no test sees a table that another has loaded. A language file with a
// bad header throws in SetUp and fails the test before its body starts.
class language_files : public ::testing::Test {
protected:
    void SetUp() override
    {
        uses = read_key_list();
        for (const wchar_t* code : codes) {
            languages[code] = replay::reference_counting::strong_ptr<Language>(
                new Language(languages_dir() + L"Language_" + code + L".xml"));
        }
    }
    // Only for codes loaded in SetUp: the map's index operator would insert an empty pointer for
    // another one. A key the file lacks gives an empty text.
    std::wstring text(const wchar_t* code, const std::wstring& key) { return languages[code]->lookup(key); }

    std::vector<key_use> uses;
    std::map<std::wstring, replay::reference_counting::strong_ptr<Language>> languages;
};

} // namespace

TEST_F(language_files, both_files_load_through_the_localisation)
{
    Product::Localization localization;
    EXPECT_TRUE(localization.load(languages_dir(), L"DE"));
    std::map<std::wstring, Language::Header> headers;
    for (const Language::Header& header : localization.languages()) headers[header.code] = header;
    ASSERT_EQ(1u, headers.count(L"EN"));
    ASSERT_EQ(1u, headers.count(L"DE"));
    EXPECT_EQ(L"English", headers[L"EN"].english_name);
    EXPECT_EQ(L"English", headers[L"EN"].name);
    EXPECT_EQ(L"German", headers[L"DE"].english_name);
    EXPECT_EQ(L"Deutsch", headers[L"DE"].name);
    // Written as an escape, so the expected letter does not depend on the encoding of this source
    // file.
    EXPECT_EQ(L"Pr\u00FCfung abbrechen", localization.translate(L"TRAYCANCELSCAN"));
}

TEST_F(language_files, the_key_list_is_well_formed)
{
    // Without this an unreadable list would give no entries, and a loop over them would pass
    // without checking anything.
    ASSERT_FALSE(uses.empty());
    for (const key_use& use : uses) {
        EXPECT_EQ(1u, known_kinds.count(use.kind)) << use.kind;
        EXPECT_TRUE(use.program == "tray" || use.program == "ui" || use.program == "addin" ||
                    use.program == "all")
            << use.program;
        EXPECT_FALSE(use.where.empty());
    }
}

TEST_F(language_files, both_files_hold_exactly_the_listed_keys)
{
    std::set<std::wstring> listed;
    for (const key_use& use : uses) listed.insert(util::to_upper_w(use.key));
    for (const wchar_t* code : codes) {
        // Equal sets rule out both a listed key without text and a text whose key nobody lists.
        EXPECT_EQ(listed, keys_in_file(code)) << code;
        // Goes through the real parser, unlike the line above, so an entry that is present but not
        // readable by the program is found too.
        for (const std::wstring& key : listed) EXPECT_FALSE(text(code, key).empty()) << code << " " << key;
    }
}

TEST_F(language_files, program_values_are_not_defined_as_keys)
{
    // A language text of these keys would hide the value the program sets.
    for (const wchar_t* code : codes) {
        for (const wchar_t* key :
             {L"ProductName", L"CompanyName", L"OppositeProductName", L"quick_tip_text"}) {
            EXPECT_TRUE(text(code, key).empty()) << code << " " << key;
        }
    }
}

// The pages look their texts up by the "key" attributes of their elements.
TEST_F(language_files, every_key_of_the_installed_pages_is_listed)
{
    std::set<std::wstring> listed;
    for (const key_use& use : uses) listed.insert(util::to_upper_w(use.key));
    // These names are matched in their exact case. A page that spells one differently is treated
    // as using an ordinary key and has to be listed.
    const std::set<std::wstring> program_values = {L"ProductName", L"CompanyName", L"OppositeProductName",
                                                   L"quick_tip_text"};
    size_t pages = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(resources_dir() + L"/html"))) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator are needed, as otherwise this line would
        // declare a function.
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The leading space keeps longer attribute names that merely end in key, such as data-key,
        // from matching.
        const std::string attribute = " key=\"";
        for (size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
            const size_t start = at + attribute.size();
            const std::wstring key =
                replay::unicode::to_wide(page.substr(start, page.find('"', start) - start), CP_UTF8);
            if (program_values.count(key)) continue;
            EXPECT_EQ(1u, listed.count(util::to_upper_w(key)))
                << entry.path().filename().string() << ": " << key;
        }
    }
    // Guards against a loop that found no pages and so had nothing to complain about.
    EXPECT_GE(pages, 2u);
}

TEST_F(language_files, short_texts_have_one_line_and_no_markup)
{
    const std::set<std::string> one_line = {"menu",    "tip",           "balloon", "balloon-title",
                                            "message", "message-title", "text",    "subject"};
    // Shown as they stand: nothing expands a bar reference there.
    const std::set<std::string> no_bars = {"text", "message", "message-title"};
    for (const key_use& use : uses) {
        for (const wchar_t* code : codes) {
            const std::wstring value = text(code, use.key);
            if (one_line.count(use.kind)) {
                EXPECT_EQ(std::wstring::npos, value.find_first_of(L"\r\n")) << code << " " << use.key;
                // The bar form of a line break is searched in lower case, so |BR| is caught as
                // well.
                EXPECT_EQ(std::wstring::npos, util::to_lower_w(value).find(L"|br|"))
                    << code << " " << use.key;
                const size_t first = value.find_first_not_of(L" \t");
                // A value without any visible character passes here; whether a text may be empty
                // is decided by the key comparison.
                EXPECT_TRUE(first == std::wstring::npos || value[first] != L'-') << code << " " << use.key;
            }
            if (no_bars.count(use.kind)) {
                EXPECT_EQ(std::wstring::npos, value.find(L'|')) << code << " " << use.key;
            }
            if (use.kind == "mail" || use.kind == "subject") {
                // The add-in replaces this one name and nothing else.
                for (const std::wstring& name : bar_references(value)) {
                    EXPECT_EQ(L"ProductName", name) << code << " " << use.key;
                }
            }
        }
    }
}

// The order of percent conversions must agree because arguments are taken by position: "%s %d"
// translated as "%d %s" would read each argument as the wrong type. Bar names are replaced by
// name, so their order is free.
TEST_F(language_files, translations_keep_the_placeholders)
{
    for (const key_use& use : uses) {
        const std::wstring en = text(L"EN", use.key), de = text(L"DE", use.key);
        EXPECT_EQ(percent_conversions(en), percent_conversions(de)) << use.key;
        EXPECT_EQ(bar_references(en), bar_references(de)) << use.key;
    }
    // Formatted with one integer by the main window.
    for (const wchar_t* code : codes) {
        // One conversion exactly: a second one would read an argument that is not passed, and with
        // none the number would be lost.
        EXPECT_EQ(std::vector<std::wstring>{L"%d"}, percent_conversions(text(code, L"TRAYUPDATINGTEXT")))
            << code;
    }
}

TEST_F(language_files, balloon_and_tip_texts_fit_the_notification_area)
{
    for (const wchar_t* code : codes) {
        for (const key_use& use : uses) {
            const size_t length = shown_length(text(code, use.key));
            if (use.kind == "balloon-title") {
                // A balloon title has room for 64 wide characters including the terminator, hence
                // 63. The 127 below leaves the same one place in 128.
                EXPECT_LE(length, 63u) << code << " " << use.key;
            } else if (use.kind == "balloon" || use.kind == "tip") {
                EXPECT_LE(length, 127u) << code << " " << use.key;
            }
        }
        // The scan summary balloon joins two texts with a line break.
        const size_t first = shown_length(text(code, L"SCANCOMPLETEMESSAGE")) + 1;
        // The length of the first text already includes 1 for the line break. With 60 characters
        // there, the second text may have 66: 60 + 1 + 66 = 127.
        EXPECT_LE(first + shown_length(text(code, L"INFECTIONSFOUND")), 127u) << code;
        EXPECT_LE(first + shown_length(text(code, L"CONGRATULATIONSTITLE")), 127u) << code;
    }
}

TEST_F(language_files, message_titles_differ)
{
    // Pages recognise the answer to their own question by its title.
    for (const wchar_t* code : codes) {
        // Made anew for each language, since equal titles in two languages do no harm.
        std::map<std::wstring, std::wstring> seen;
        for (const key_use& use : uses) {
            if (use.kind != "message-title") continue;
            const std::wstring title = text(code, use.key);
            // When the title is taken, nothing is inserted and the result points to the earlier
            // entry, so the failure can name both keys. A title key listed twice fails here too.
            auto inserted = seen.emplace(title, use.key);
            EXPECT_TRUE(inserted.second) << code << " " << use.key << " = " << inserted.first->second;
        }
    }
}
