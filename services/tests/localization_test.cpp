/*
 * Writes small language files into throwaway folders and checks what Language and Localization
 * make of them. A Language reads its two header names when constructed and its table at the first
 * lookup, so several tests rewrite a file between lookups to tell a kept table from a fresh one.
 * Localization maps codes to files on load, keeps one language current and falls back to English,
 * so a usable English file must exist before anything can be translated. Failures are compared by
 * their full text.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Product/BadLanguage.h"
#include "Product/Language.h"
#include "Product/Localization.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Product::BadLanguage;
using Product::Language;
using Product::Localization;

namespace {

// A fresh folder under the temporary folder, removed with everything in it.
class temp_folder {
public:
    // The process id separates test programs running at the same time, and the counter separates
    // folders within one program. The leaf is added to the folder's own name and does not make a
    // subfolder.
    explicit temp_folder(const std::wstring& leaf = L"")
    {
        static int counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = fs::path(temp) / (L"localization_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(++counter) + leaf);
        fs::create_directories(path_);
    }
    ~temp_folder()
    {
        // The overload with an error code does not throw when a file cannot be removed, which
        // matters in a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the original still uses it.
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    // The folder with a trailing backslash, as callers pass it.
    std::wstring folder() const { return path_.wstring() + L"\\"; }
    // Only builds the path, so it also serves for files that are meant to be missing.
    std::wstring file(const std::wstring& name) const { return (path_ / name).wstring(); }

    // `content` is written byte for byte (UTF-8 as it stands).
    std::wstring write(const std::wstring& name, const std::string& content) const
    {
        // Truncation lets a test replace a file by writing it again, and binary mode keeps each
        // line end as the test spells it.
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << content;
        // The stream is closed on return, so the content is complete on disk before the caller can
        // open the file.
        return file(name);
    }

private:
    fs::path path_;
};

// Leaves the application element open, so a test can add entries or let the file end early. The
// names go in unescaped and have to be UTF-8.
std::string header(const std::string& own, const std::string& english)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application>\n"
           "<string id=\"File_Languagename\">" +
           own + "</string>\n<string id=\"File_Languagename_EN\">" + english + "</string>\n";
}

std::string language_file(const std::string& own, const std::string& english, const std::string& entries)
{
    return header(own, english) + entries + "</application>\n";
}

// Other exception types pass through and fail the test. When nothing is thrown the marker text
// comes back, which matches no expected message, so a missing error fails the comparison as well.
template <class F> std::wstring bad_language_text(F&& f)
{
    try {
        f();
    } catch (const BadLanguage& e) {
        return e.message_w();
    }
    return L"(nothing thrown)";
}

} // namespace

TEST(language, code_comes_from_the_file_name)
{
    // Underscores in the folder's name must not count.
    temp_folder dir(L"_with_underscores");
    // A complete file, so that a row can fail only because of its name.
    const std::string body = language_file("Test", "Test", "");
    struct row {
        const wchar_t* name;
        const wchar_t* code;
    };
    // The code starts after the first underscore of the file name, or at its start if there is
    // none, and ends at the first dot. So Language_pt_BR.xml gives pt_BR, and Language_EN.old.xml
    // gives EN.
    const row rows[] = {
        {L"Language_EN.xml", L"EN"}, {L"Language_pt_BR.xml", L"pt_BR"}, {L"Language_EN.old.xml", L"EN"},
        {L"DE.xml", L"DE"},          {L"Language_FR", L"FR"},           {L"Lang_de_AT.xml", L"de_AT"},
    };
    for (const row& r : rows) {
        Language language(dir.write(r.name, body));
        EXPECT_EQ(r.code, language.code()) << r.name;
    }
    // A forward slash separates the folder too.
    std::wstring slashed = dir.folder();
    // If the slash were not taken as a separator, the underscores in the folder's name would count
    // and give a wrong code.
    slashed.back() = L'/';
    EXPECT_EQ(L"DE", Language(slashed + L"DE.xml").code());
}

TEST(language, bad_file_names_and_headers_fail_with_their_texts)
{
    temp_folder dir;
    // The content is valid and nothing stands between the underscore and the dot, so the name
    // alone causes the error.
    const std::wstring empty_code = dir.write(L"Language_.xml", language_file("A", "A", ""));
    EXPECT_EQ(L"Empty Language file name.", bad_language_text([] { Language l(L""); }));
    EXPECT_EQ(L"Bad language file name: " + empty_code, bad_language_text([&] { Language l(empty_code); }));

    // The text names the file and what the parser found wrong with it.
    const std::wstring missing = dir.file(L"Language_XX.xml");
    // A missing file gets the same opening words as a damaged one and differs only in the reason
    // at the end.
    EXPECT_EQ(L"Unable to parse language file " + missing + L": it cannot be opened",
              bad_language_text([&] { Language l(missing); }));

    const std::string only_own = "<string id=\"File_Languagename\">Deutsch</string>\n";
    const std::string only_english = "<string id=\"File_Languagename_EN\">German</string>\n";
    // The closing tag is on the next line, so this counts as no entry although the name itself is
    // there.
    const std::string torn = "<string id=\"File_Languagename\">Deutsch\n</string>\n" + only_english;
    const std::wstring no_own = L"no one-line \"File_Languagename\" entry";
    const std::wstring no_english = L"no one-line \"File_Languagename_EN\" entry";
    // The own name is checked first: the empty file lacks both entries but reports only that one.
    const std::pair<std::string, std::wstring> cases[] = {
        {only_own, no_english},
        {only_english, no_own},
        {torn, no_own},
        {std::string(), no_own},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case, so only the content differs between them.
        const std::wstring path = dir.write(L"Language_DE.xml", c.first);
        EXPECT_EQ(L"Unable to parse language file " + path + L": " + c.second,
                  bad_language_text([&] { Language l(path); }))
            << c.first;
    }
}

TEST(language, header_names_are_read_whole_and_decoded_from_utf8)
{
    temp_folder dir;
    // The English-name entry comes first and must not be taken for the own name.
    const std::string content = "<string id=\"File_Languagename_EN\">Portuguese</string>\n"
                                "<string id=\"File_Languagename\">Portugu\xC3\xAAs</string>\n";
    Language language(dir.write(L"Language_pt_BR.xml", content));
    EXPECT_EQ(L"pt_BR", language.code());
    EXPECT_EQ(L"Portugu\u00EAs", language.display_name());
    EXPECT_EQ(L"Portuguese", language.english_name());
    // Constructing the object reads the header only; the table waits for the first lookup.
    EXPECT_FALSE(language.loaded());
}

TEST(language, lookup_parses_entries_line_by_line)
{
    temp_folder dir;
    // The umlaut entry is split into two literals because a hex escape takes in every hex digit
    // that follows, and the f of the word is one.
    const std::string entries =
        "<string id=\"Scanner_Activated\">Protection is on</string>\n"
        "<string id=\"THREE_LINES\">first\r\n"
        "second\r\n"
        "third</string>\r\n"
        "<string id=\"OPENED_EMPTY\">\n"
        "only line</string>\n"
        "<string id=\"HTML\">&lt;b&gt;bold&lt;/b&gt; &amp;amp; &quot;q&quot;</string>\n"
        "<string id=\"ENTITY_ORDER\">a &amp;lt; b</string>\n"
        "<string id=\"UMLAUT\">Pr\xC3\xBC"
        "fung</string>\n"
        "<string id=\"EMPTY\"></string>\n"
        "<string id=\"TWICE\">old</string>\n"
        "<string id=\"TWICE\">new</string>\n"
        "  indented <string id=\"AFTER_TEXT\">x</string> trailing\n"
        "<string id=\"STRONG\">&lt;strong&gt;a&lt;/strong&gt;</string>\n";
    Language language(dir.write(L"Language_EN.xml", language_file("English", "English", entries)));

    struct row {
        const wchar_t* key;
        const wchar_t* text;
    };
    // Carriage returns vanish and a line break right after the opening tag is kept. Entities are
    // decoded once: "&amp;lt;" becomes "&lt;" and not "<". Of two entries with one key the later
    // wins, and the two header names can be looked up like other keys.
    const row rows[] = {
        {L"SCANNER_ACTIVATED", L"Protection is on"},
        {L"scanner_activated", L"Protection is on"},
        {L"THREE_LINES", L"first\nsecond\nthird"},
        {L"OPENED_EMPTY", L"\nonly line"},
        {L"HTML", L"<b>bold</b> &amp; \"q\""},
        {L"ENTITY_ORDER", L"a &lt; b"},
        {L"UMLAUT", L"Pr\u00FCfung"},
        {L"EMPTY", L""},
        {L"TWICE", L"new"},
        {L"AFTER_TEXT", L"x"},
        {L"STRONG", L"<strong>a</strong>"},
        {L"File_Languagename", L"English"},
        {L"NOT_THERE", L""},
    };
    // An empty entry and an absent key both give an empty text, so lookup alone cannot tell them
    // apart.
    for (const row& r : rows) EXPECT_EQ(r.text, language.lookup(r.key)) << r.key;
    EXPECT_TRUE(language.loaded());
}

TEST(language, a_torn_entry_line_is_skipped_without_reading_beyond_it)
{
    temp_folder dir;
    // Each line breaks off at a different point of the opening tag. The complete entry after them
    // shows that parsing resumes at the next line.
    const std::string entries = "<string id=\"NO_CLOSING_QUOTE>text</string>\n"
                                "<string id=\"NO_BRACKET\"text</string>\n"
                                "<string id=\n"
                                "<string id=\"\n"
                                "<string id=\"NEXT\">still read</string>\n"
                                "<string id=\"LAST_NO_QUOTE";
    Language language(dir.write(L"Language_EN.xml", language_file("English", "English", entries)));
    EXPECT_EQ(L"still read", language.lookup(L"NEXT"));
    // This is the key that would result if the rest of the line were taken as the name.
    EXPECT_EQ(L"", language.lookup(L"NO_CLOSING_QUOTE>text</string>"));
    EXPECT_EQ(L"", language.lookup(L"NO_CLOSING_QUOTE"));
    EXPECT_EQ(L"", language.lookup(L"NO_BRACKET"));
    EXPECT_EQ(L"", language.lookup(L"LAST_NO_QUOTE"));
}

TEST(language, a_value_left_open_at_the_end_of_the_file_is_not_stored)
{
    temp_folder dir;
    // Neither the value nor the application element is closed. The finished entry before them must
    // be stored all the same.
    const std::string content = header("English", "English") + "<string id=\"DONE\">yes</string>\n" +
                                "<string id=\"OPEN\">never\nclosed\n";
    Language language(dir.write(L"Language_EN.xml", content));
    EXPECT_EQ(L"yes", language.lookup(L"DONE"));
    EXPECT_EQ(L"", language.lookup(L"OPEN"));
}

TEST(language, unload_reads_the_file_again_on_the_next_lookup)
{
    temp_folder dir;
    const std::wstring path =
        dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">one</string>\n"));
    Language language(path);
    EXPECT_EQ(L"one", language.lookup(L"K"));
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">two</string>\n"));
    // The file has already changed, but the table in memory still answers.
    EXPECT_EQ(L"one", language.lookup(L"K"));
    // Drops the table but keeps the object usable: the next lookup opens the file at the same path
    // again.
    language.unload();
    EXPECT_FALSE(language.loaded());
    EXPECT_EQ(L"two", language.lookup(L"K"));
}

TEST(localization, an_empty_folder_has_no_english)
{
    temp_folder dir;
    Localization localization;
    EXPECT_EQ(L"No EN language file", bad_language_text([&] { localization.load(dir.folder(), L"EN"); }));
    // A failed load leaves no current language, and asking for a text or the code then throws
    // instead of giving an empty text.
    EXPECT_EQ(L"No default language is set.", bad_language_text([&] { localization.translate(L"K"); }));
    EXPECT_EQ(L"No default language is set.", bad_language_text([&] { localization.language_code(); }));
    EXPECT_TRUE(localization.languages().empty());

    // The category stays empty.
    try {
        // The error names EN although DE was asked for, because the fallback to English is what
        // fails last.
        localization.set_language(L"DE");
        FAIL();
    } catch (const replay::exception& e) {
        EXPECT_STREQ("[No EN language file]", e.what());
    }
}

TEST(localization, a_skipped_file_is_named_with_its_fault_when_its_language_is_needed)
{
    temp_folder dir;
    // The file is found but has no usable header. The message therefore gives its path and the
    // reason, unlike that of an empty folder.
    const std::wstring english = dir.write(L"Language_EN.xml", "damaged\n");
    Localization localization;
    EXPECT_EQ(L"No EN language file: Unable to parse language file " + english +
                  L": no one-line \"File_Languagename\" entry",
              bad_language_text([&] { localization.load(dir.folder(), L"EN"); }));

    // A broken chosen language falls back to English, and the log says why, once per load.
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">english</string>\n"));
    const std::wstring german =
        dir.write(L"Language_DE.xml", "<string id=\"File_Languagename\">Deutsch</string>\n");
    // Starts capturing after the failed load, so only the fallback messages below are counted.
    test_support::captured_log log;
    // The result is false because the requested language is not in use, yet the object works, with
    // English as the current language.
    EXPECT_FALSE(localization.load(dir.folder(), L"DE"));
    EXPECT_EQ(L"english", localization.translate(L"K"));
    std::string german_utf8;
    for (wchar_t c : german) german_utf8 += static_cast<char>(c); // ASCII paths here
    const std::vector<std::string> expected = {
        "language DE cannot be used, English is used instead: Unable to parse language file " + german_utf8 +
            ": no one-line \"File_Languagename_EN\" entry",
    };
    // Still one line after the translation: the reason is logged while loading and not again for
    // each text.
    EXPECT_EQ(expected, log.lines());
    // A language without any file is told as such; English and an empty code are not told.
    EXPECT_FALSE(localization.load(dir.folder(), L"FR"));
    EXPECT_TRUE(localization.load(dir.folder(), L"EN"));
    EXPECT_FALSE(localization.load(dir.folder(), L""));
    const std::vector<std::string> lines = log.lines();
    // One line came from DE and one from FR. The loads with EN and with an empty code added none,
    // although the latter also returned false.
    ASSERT_EQ(2u, lines.size()) << log.dump();
    EXPECT_EQ(0u, lines[1].find("no language file for FR in ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(", English is used instead")) << lines[1];
}

TEST(localization, a_missing_empty_or_differently_cased_code_falls_back_to_english)
{
    temp_folder dir;
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">english</string>\n"));
    dir.write(L"Language_DE.xml", language_file("Deutsch", "German", "<string id=\"K\">deutsch</string>\n"));

    Localization localization;
    EXPECT_TRUE(localization.load(dir.folder(), L"DE"));
    EXPECT_EQ(L"DE", localization.language_code());
    // Keys are found in either case, but codes are not: the row with "de" below falls back to
    // English.
    EXPECT_EQ(L"deutsch", localization.translate(L"k"));

    struct row {
        const wchar_t* code;
        bool found;
        const wchar_t* current;
    };
    // The rows run in turn on one object. DE after three fallbacks shows that falling back does
    // not lose the other languages.
    const row rows[] = {
        {L"FR", false, L"EN"}, {L"", false, L"EN"},  {L"de", false, L"EN"},
        {L"DE", true, L"DE"},  {L"EN", true, L"EN"},
    };
    for (const row& r : rows) {
        // The result tells whether the requested code was found. The current language changes
        // either way, so a caller that ignores a false result goes on in English.
        EXPECT_EQ(r.found, localization.set_language(r.code)) << r.code;
        EXPECT_EQ(r.current, localization.language_code()) << r.code;
    }
    // A fresh install has no language stored yet.
    Localization fresh;
    // The result is false although the texts work, so a caller cannot treat it as a failed load.
    EXPECT_FALSE(fresh.load(dir.folder(), L""));
    EXPECT_EQ(L"english", fresh.translate(L"K"));
}

TEST(localization, a_key_the_language_lacks_is_taken_from_english_then_shown_as_itself_each_gap_logged_once)
{
    temp_folder dir;
    dir.write(L"Language_EN.xml", language_file("English", "English",
                                                "<string id=\"BOTH\">english</string>\n"
                                                "<string id=\"ENGLISH_ONLY\">protection is off</string>\n"
                                                "<string id=\"EMPTY\">english</string>\n"));
    dir.write(L"Language_DE.xml", language_file("Deutsch", "German",
                                                "<string id=\"BOTH\">deutsch</string>\n"
                                                "<string id=\"EMPTY\"></string>\n"));
    Localization localization;
    ASSERT_TRUE(localization.load(dir.folder(), L"DE"));
    // Created after loading, so the log holds nothing but the messages about missing texts.
    test_support::captured_log log;
    const struct {
        const wchar_t* key;
        const wchar_t* text;
    } rows[] = {
        {L"BOTH", L"deutsch"},
        {L"english_only", L"protection is off"},
        {L"NOWHERE", L"NOWHERE"},
        {L"EMPTY", L""}, // an empty text is the language's own
    };
    // The second round asks for the same keys again and must add no lines to the log.
    for (int round = 0; round < 2; ++round)
        for (const auto& r : rows) EXPECT_EQ(r.text, localization.translate(r.key));
    // The key is logged as the caller spelled it, here in lower case, although the file has it in
    // capitals.
    const std::vector<std::string> expected = {
        "language DE has no text for english_only, the English text is used",
        "no language has a text for NOWHERE, the key is shown",
    };
    EXPECT_EQ(expected, log.lines());

    // In English a key that English lacks is the only gap.
    EXPECT_TRUE(localization.set_language(L"EN"));
    EXPECT_EQ(L"NOWHERE", localization.translate(L"NOWHERE"));
    // German answered this key with its own empty text. After the switch the English one applies,
    // so no German result was kept.
    EXPECT_EQ(L"english", localization.translate(L"EMPTY"));
    // The missing key was asked for again in English, and the gap already reported is not logged a
    // second time.
    EXPECT_EQ(expected, log.lines());
}

TEST(localization, load_maps_every_language_file_and_skips_the_rest)
{
    temp_folder dir;
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">current</string>\n"));
    // Both names give the code EN. In the sorted listing ".old" comes before ".xml", so the plain
    // file is met last and its text wins.
    dir.write(L"Language_EN.old.xml", language_file("English", "English", "<string id=\"K\">old</string>\n"));
    dir.write(L"Language_pt_BR.xml", language_file("Portugu\xC3\xAAs", "Portuguese", ""));
    dir.write(L"Language_DE.xml", language_file("Deutsch", "German", ""));
    // This file has no code, the next one lacks the English name, and the one for FR does not
    // begin with Language_. Each is passed over without making the load fail.
    dir.write(L"Language_.xml", language_file("Nothing", "Nothing", ""));
    dir.write(L"Language_XX.xml", "<string id=\"File_Languagename\">no English name</string>\n");
    // The word is split after the hex escape because the a that follows is a hex digit and would
    // become part of it.
    dir.write(L"Strings_FR.xml", language_file("Fran\xC3\xA7"
                                               "ais",
                                               "French", ""));
    // A folder with a fitting name must not be taken for a language file.
    fs::create_directory(dir.file(L"Language_IT.xml"));

    Localization localization;
    // Without the trailing backslash too.
    std::wstring folder = dir.folder();
    folder.pop_back();
    EXPECT_TRUE(localization.load(folder, L"EN"));

    const std::vector<Language::Header> headers = localization.languages();
    // DE, EN and pt_BR remain, ordered by code. The size is asserted because the entries are then
    // read by index.
    ASSERT_EQ(3u, headers.size());
    EXPECT_EQ(L"DE", headers[0].code);
    EXPECT_EQ(L"Deutsch", headers[0].name);
    EXPECT_EQ(L"German", headers[0].english_name);
    EXPECT_EQ(L"EN", headers[1].code);
    EXPECT_EQ(L"pt_BR", headers[2].code);
    EXPECT_EQ(L"Portugu\u00EAs", headers[2].name);

    // Of two files with one code the one listed later wins; the listing is sorted.
    EXPECT_EQ(L"current", localization.translate(L"K"));
}

TEST(localization, reloading_a_folder_replaces_the_map)
{
    temp_folder first, second;
    first.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">first</string>\n"));
    first.write(L"Language_DE.xml", language_file("Deutsch", "German", ""));
    // A file name with a second dot is listed and gives its code too.
    second.write(L"Language_EN.old.xml",
                 language_file("English", "English", "<string id=\"K\">second</string>\n"));

    Localization localization;
    EXPECT_TRUE(localization.load(first.folder(), L"DE"));
    // The second folder has no German file, so the choice is not found. The German entry of the
    // first folder must not be used in its place.
    EXPECT_FALSE(localization.load(second.folder(), L"DE"));
    EXPECT_EQ(L"second", localization.translate(L"K"));
    // Only English is left: a load starts from an empty map and does not merge with the one
    // before.
    EXPECT_EQ(1u, localization.languages().size());
}

TEST(localization, choosing_the_current_language_again_rereads_its_table)
{
    temp_folder dir;
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">one</string>\n"));
    Localization localization;
    localization.load(dir.folder(), L"EN");
    EXPECT_EQ(L"one", localization.translate(L"K"));
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">two</string>\n"));
    EXPECT_EQ(L"one", localization.translate(L"K"));
    // Choosing the language that is already current is not skipped. It drops the table, so the
    // next text comes from the changed file.
    EXPECT_TRUE(localization.set_language(L"EN"));
    EXPECT_EQ(L"two", localization.translate(L"K"));
}

// Such a path survives only if the folder is listed through wide characters. Converted to the code
// page, its letters would be replaced and the folder not found.
TEST(localization, a_folder_name_outside_the_ansi_code_page_is_listed)
{
    // Cyrillic and CJK letters that code page 1252 cannot show.
    temp_folder dir(L"_\u0420\u0443\u0441_\u8a00\u8a9e");
    dir.write(L"Language_EN.xml", language_file("English", "English", "<string id=\"K\">found</string>\n"));
    Localization localization;
    EXPECT_TRUE(localization.load(dir.folder(), L"EN"));
    EXPECT_EQ(L"found", localization.translate(L"K"));
}

TEST(localization, lookups_and_switches_from_several_threads_see_whole_languages)
{
    temp_folder dir;
    std::string en, de;
    for (int i = 0; i < 200; ++i) {
        const std::string key = "<string id=\"KEY_" + std::to_string(i) + "\">";
        en += key + "english " + std::to_string(i) + "</string>\n";
        de += key + "deutsch " + std::to_string(i) + "</string>\n";
    }
    dir.write(L"Language_EN.xml", language_file("English", "English", en));
    dir.write(L"Language_DE.xml", language_file("Deutsch", "German", de));
    Localization localization;
    // Done before the threads start, because translate throws while no language is set, and an
    // exception leaving a thread ends the program.
    localization.load(dir.folder(), L"EN");

    std::atomic<bool> stop(false);
    std::atomic<int> bad(0);
    std::thread switcher([&] {
        // Even rounds choose German and odd ones English, so each call really switches. Every
        // switch also makes the table load again while the readers are asking for texts.
        for (int i = 0; i < 300; ++i) localization.set_language(i % 2 ? L"EN" : L"DE");
        // Set only after the last switch, so the readers overlap with all of them.
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        // The start number is captured by value, as the loop variable changes and goes away while
        // the thread runs. The different starts make the two readers ask for different keys.
        readers.emplace_back([&, t] {
            int i = t;
            while (!stop) {
                const std::string n = std::to_string(i % 200);
                const std::wstring text = localization.translate(L"key_" + std::wstring(n.begin(), n.end()));
                const std::wstring wn(n.begin(), n.end());
                // Either language is right, since a switch can fall just before or after the call.
                // An empty text, or the key itself, would mean that a half-loaded table was seen.
                if (text != L"english " + wn && text != L"deutsch " + wn) ++bad;
                ++i;
            }
        });
    }
    // The switcher is joined first because the readers run until it sets the flag. The count is
    // read only when no thread can change it any more.
    switcher.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, bad.load());
}
