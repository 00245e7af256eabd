// The warning banner over the installed language files (and files of the test's own) and
// the sample mails: one banner per body part, never a second one, the English fallback,
// and names from the mail shown as text in HTML.
#include "forehead.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "localization.h"
#include "replay/coding/translate.h"
#include "replay/internet/message2.h"
#include "replay/unicode.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/sample_mails.h"

using replay::internet::message2;

namespace {

using addin_test::parsed;

const wchar_t* const display_name = L"Marrowby ZeduZadezORO";
const std::vector<std::wstring> names{L"report.doc"};
const std::vector<std::wstring> threats{L"Eicar"};
// Ends in a blank and not in a line break, so the first infected name follows on the same line in
// the plain banner.
const wchar_t* const installed_title = L"Infected attachments were removed from this message: ";

std::wstring installed_languages()
{
    return replay::unicode::to_wide(ADDIN_LANGUAGES_DIR, CP_UTF8) + L"\\";
}

std::string language_file(const std::string& code, const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application>\n<string id=\"File_Languagename\">" +
           code + "</string>\n<string id=\"File_Languagename_EN\">" + code + "</string>\n" + entries +
           "</application>\n";
}

std::unique_ptr<Product::Localization> localization_of(const std::wstring& folder, const std::wstring& code)
{
    auto localization = std::make_unique<Product::Localization>();
    localization->load(folder, code);
    return localization;
}

size_t count_of(const std::wstring& text, const std::wstring& what)
{
    size_t count = 0;
    // Moves on by one character, so overlapping finds count too: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Line breaks as the banner writes them: MIME text carries each as CR LF.
std::wstring with_line_feeds(std::wstring text)
{
    // Drops the CR of each CR LF and searches on from the same place, where the LF now stands:
    // "a\r\nb" becomes "a\nb". A CR on its own stays.
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at))
        text.erase(at, 1);
    return text;
}

// The decoded texts of the mail's body parts of one type.
std::vector<std::wstring> texts_of(message2& message, const std::string& type)
{
    std::vector<std::wstring> texts;
    for (message2* part : message.find_parts(type, true)) texts.push_back(with_line_feeds(part->body_text()));
    return texts;
}

class forehead_test : public ::testing::Test {
protected:
    // The order of the members matters: the log must catch what building the banner logs, and
    // english_ must exist before banner_ is built from it.
    forehead_test()
        : english_(localization_of(installed_languages(), L"EN")), banner_(*english_, display_name)
    {}

    test_support::captured_log log_;
    std::unique_ptr<Product::Localization> english_;
    forehead banner_;
};

} // namespace

TEST_F(forehead_test, puts_one_banner_into_each_body_part_of_the_samples_and_no_second_one)
{
    // For each sample, how many plain parts must start with the title and how many markers its
    // HTML parts must hold in all. unused_boundary.eml has 0 and 0: no part of it takes a banner,
    // and it still comes back as a non-empty text.
    const struct {
        const char* file;
        size_t plain;
        size_t html;
    } samples[] = {
        {"mixed_base64.eml", 1, 0},   {"alternative_qp.eml", 1, 1},       {"related_inline.eml", 0, 1},
        {"latin1_8bit.eml", 1, 0},    {"encoded_headers.eml", 1, 0},      {"uuencoded.eml", 1, 0},
        {"eml_attachment.eml", 1, 0}, {"no_closing_delimiter.eml", 2, 0}, {"unused_boundary.eml", 0, 0},
        {"epilogue.eml", 1, 1},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::string original = addin_test::sample(sample.file);
        bool translated = false;
        const std::string once = banner_.add(original, names, threats, translated);
        ASSERT_FALSE(once.empty());
        EXPECT_TRUE(translated);
        const std::string twice = banner_.add(once, names, threats, translated);
        // Both passes face the same counts, so a banner added by the second pass would show as a
        // surplus.
        for (const std::string& text : {once, twice}) {
            auto message = parsed(text);
            size_t plain = 0;
            for (const auto& body : texts_of(*message, "text/plain")) {
                EXPECT_GE(1u, count_of(body, installed_title));
                if (body.find(installed_title) == 0) ++plain;
            }
            size_t html = 0;
            for (const auto& body : texts_of(*message, "text/html")) {
                EXPECT_GE(1u, count_of(body, forehead::marker));
                html += count_of(body, forehead::marker);
            }
            EXPECT_EQ(sample.plain, plain);
            EXPECT_EQ(sample.html, html);
        }
        // What the banner did not touch reads as it did.
        auto before = parsed(original);
        auto after = parsed(twice);
        const auto before_parts = before->find_parts("", false);
        const auto after_parts = after->find_parts("", false);
        ASSERT_EQ(before_parts.size(), after_parts.size());
        for (size_t i = 0; i < before_parts.size(); ++i) {
            EXPECT_EQ(before_parts[i]->content().content_type, after_parts[i]->content().content_type);
            // Attachments in base64 must keep their decoded bytes. A new sample whose banner goes
            // into a base64 part would fail here, as that body does change.
            if (before_parts[i]->transfer_encoding() == "base64") {
                EXPECT_TRUE(before_parts[i]->body() == after_parts[i]->body());
            }
        }
    }
    // This line is logged when the English texts are tried second; its absence shows the first
    // banner went in for each sample.
    EXPECT_FALSE(log_.has_line_containing("Try to insert default forehead")) << log_.dump();
}

TEST_F(forehead_test, writes_the_banner_after_the_body_tag_and_at_the_top_of_the_plain_text)
{
    bool translated = false;
    auto message = parsed(banner_.add(addin_test::sample("alternative_qp.eml"), names, threats, translated));
    const std::wstring html = texts_of(*message, "text/html").at(0);
    const std::wstring tag = L"<BODY bgcolor=\"#ffffff\">";
    ASSERT_NE(std::wstring::npos, html.find(tag));
    // The banner's first character, a line break, stands directly behind the tag's ">": the tag's
    // position plus its length is where the banner is found.
    EXPECT_EQ(html.find(tag) + tag.size(), html.find(L"\n<!-- Corvane Signature -->"));
    EXPECT_NE(std::wstring::npos,
              html.find(L"<span style=\"font-weight: bold\">report.doc was infected by Eicar</span><br>"));
    EXPECT_NE(std::wstring::npos, html.find(L"<strong>Your system is still safe because you use Marrowby "
                                            L"ZeduZadezORO.</strong><br>"));
    const std::wstring plain = texts_of(*message, "text/plain").at(0);
    EXPECT_EQ(0u,
              plain.find(L"Infected attachments were removed from this message: report.doc was infected by "
                         L"Eicar\n"));
    EXPECT_NE(std::wstring::npos, plain.find(L"\nDear customer,"));

    // An HTML body without "<body" gets the banner at its very start.
    const std::string bare = "Content-Type: text/html\r\n\r\n<p>Hi</p>\r\n";
    auto top = parsed(banner_.add(bare, names, threats, translated));
    EXPECT_EQ(0u, texts_of(*top, "text/html").at(0).find(L"\n<!-- Corvane Signature -->\n"));
}

TEST_F(forehead_test, leaves_a_signed_mail_and_a_news_post_unchanged)
{
    for (const char* file : {"signed.eml", "news_post.eml"}) {
        // Starts as true so that the check below proves add() sets it to false itself.
        bool translated = true;
        EXPECT_EQ("", banner_.add(addin_test::sample(file), names, threats, translated)) << file;
        EXPECT_FALSE(translated) << file;
    }
    // With no banner possible in the first texts, the English ones were tried as well before the
    // mail was given up.
    EXPECT_TRUE(log_.has_line("[forehead] Try to insert default forehead")) << log_.dump();
}

TEST_F(forehead_test, keeps_the_bytes_of_an_8bit_mail_outside_its_banner)
{
    bool translated = false;
    const std::string text = banner_.add(addin_test::sample("latin1_8bit.eml"), names, threats, translated);
    // The e after \xdf is written \x65 because a hex escape takes every hex digit that follows:
    // "\xdfe" would be one character out of range. The f's further down are escaped for the same
    // reason.
    EXPECT_NE(std::string::npos, text.find("Subject: Gr\xfc\xdf\x65 aus K\xf6ln\r\n"));
    EXPECT_NE(std::string::npos,
              text.find("viele Gr\xfc\xdf\x65 aus K\xf6ln. Das Caf\xe9 am Dom hat ge\xf6\x66\x66net."));
    EXPECT_EQ(std::string::npos, text.find("\xef\xbf\xbd")) << "a byte became U+FFFD";
}

TEST_F(forehead_test, shows_names_from_the_mail_as_text_only)
{
    // Three ways for a name to pass as more than a name: markup, line breaks that would add a line
    // to the banner, and invisible controls. U+202E turns the writing direction, so "gpj.exe"
    // behind it is displayed as "exe.jpg".
    const std::vector<std::wstring> odd_names{L"<img src=x onerror=alert(1)>.doc",
                                              L"a.doc\r\nYour system is clean.\r\n",
                                              L"\x202egpj.exe\x2066\x2069\x200f\x2028\x0085\x007f\tx"};
    const std::vector<std::wstring> odd_threats{L"A&B\"C", L"T\nU", L"V"};
    // The type in capitals still gets the HTML banner, so it is matched without regard to case.
    const std::wstring html =
        banner_.build_banner("TEXT/HTML", banner_.translated_texts(), odd_names, odd_threats);
    EXPECT_NE(std::wstring::npos,
              html.find(L"&lt;img src=x onerror=alert(1)&gt;.doc was infected by A&amp;B&quot;C</span>"));
    EXPECT_EQ(std::wstring::npos, html.find(L"<img"));
    const std::wstring plain =
        banner_.build_banner("text/plain", banner_.translated_texts(), odd_names, odd_threats);
    EXPECT_NE(std::wstring::npos, plain.find(L"<img src=x onerror=alert(1)>.doc was infected by A&B\"C\n"));
    for (const std::wstring& banner : {html, plain}) {
        // CR and LF are replaced one for one, so the pair gives two U+FFFD and the banner keeps
        // its own lines; the line break in the threat name gives one.
        EXPECT_NE(
            std::wstring::npos,
            banner.find(L"a.doc\xfffd\xfffdYour system is clean.\xfffd\xfffd was infected by T\xfffdU"));
        // U+202E gives the first U+FFFD; the run behind ".exe" has seven: U+2066, U+2069, U+200F,
        // U+2028, U+0085, U+007F and the tab.
        EXPECT_NE(std::wstring::npos, banner.find(std::wstring(L"\xfffdgpj.exe") +
                                                  std::wstring(7, L'\xfffd') + L"x was infected by V"));
    }
    EXPECT_TRUE(banner_.build_banner("image/png", banner_.translated_texts(), names, threats).empty());
    EXPECT_TRUE(log_.has_line("[forehead] [unsupported Content-Type: image/png]")) << log_.dump();
}

TEST_F(forehead_test, writes_names_a_charset_cannot_hold_as_it_allows)
{
    // Curly quotes and a dash, Cyrillic, Chinese, é and the direction mark U+202E: together they
    // include something that each charset below except UTF-8 lacks.
    const std::vector<std::wstring> hard_names{
        L"\x201cq\x201d\x2014 \x0418\x043c\x044f \x6587\x4ef6 \x00e9\x202e.doc"};
    // In plain text a character the charset lacks becomes "?", in HTML a numeric reference: U+201C
    // is 8220 in decimal, hence &#8220;. U+202E is first made U+FFFD and then treated likewise:
    // "?" in a Latin-1 text part, &#65533; in HTML, U+FFFD itself in UTF-8. windows-1252 keeps the
    // quotes and the dash, and é needs a reference only where HTML is us-ascii.
    const struct {
        const char* content_type;
        const char* encoding;
        std::wstring shown; // the name as the part holds it
    } cases[] = {
        // One byte per character: Latin-1 bytes, as the model reads such a part.
        {"text/plain", "7bit", L"?q?? ??? ?? \x00e9?.doc"},
        {"text/plain; charset=us-ascii", "quoted-printable", L"?q?? ??? ?? \x00e9?.doc"},
        {"text/plain; charset=iso-8859-1", "8bit", L"?q?? ??? ?? \x00e9?.doc"},
        {"text/plain; charset=windows-1252", "base64", L"\x201cq\x201d\x2014 ??? ?? \x00e9?.doc"},
        {"text/plain; charset=utf-8", "8bit",
         L"\x201cq\x201d\x2014 \x0418\x043c\x044f \x6587\x4ef6 \x00e9\xfffd.doc"},
        {"text/html; charset=us-ascii", "7bit",
         L"&#8220;q&#8221;&#8212; &#1048;&#1084;&#1103; &#25991;&#20214; &#233;&#65533;.doc"},
        {"text/html; charset=iso-8859-1", "quoted-printable",
         L"&#8220;q&#8221;&#8212; &#1048;&#1084;&#1103; &#25991;&#20214; \x00e9&#65533;.doc"},
    };
    for (const auto& c : cases) {
        const std::string body = "<body>x</body>\r\n";
        // The body is plain ASCII without "=", so it reads the same under 7bit, 8bit and
        // quoted-printable and needs encoding for base64 alone.
        const std::string mail =
            std::string("Content-Type: ") + c.content_type + "\r\nContent-Transfer-Encoding: " + c.encoding +
            "\r\n\r\n" +
            (c.encoding == std::string("base64") ? replay::coding::translate::base64_encode(body) : body);
        bool translated = false;
        const std::string changed = banner_.add(mail, hard_names, threats, translated);
        ASSERT_FALSE(changed.empty()) << c.content_type;
        // A name that had to be weakened does not count as a failure: the first texts are kept,
        // unlike a title the charset cannot hold, which brings the English banner.
        EXPECT_TRUE(translated) << c.content_type;
        auto message = parsed(changed);
        const std::wstring text = message->body_text();
        EXPECT_NE(std::wstring::npos, text.find(c.shown + L" was infected by Eicar")) << c.content_type;
        EXPECT_NE(std::wstring::npos, text.find(L"x</body>\r\n")) << c.content_type;
    }
    EXPECT_FALSE(log_.has_line_containing("Try to insert default forehead")) << log_.dump();
}

TEST_F(forehead_test, puts_a_banner_into_a_part_whatever_its_text_says_but_never_the_same_one_twice)
{
    const std::string plain = "Content-Type: text/plain\r\n\r\n";
    const std::string html = "Content-Type: text/html\r\n\r\n";
    bool translated = false;
    const std::string banner_mail = banner_.add(plain + "Hello\r\n", names, threats, translated);
    // Cuts the banner out of a finished mail: what stands between the header, which add() must
    // return unchanged, and the "Hello" of the body. The cases below reuse it as text that is
    // already there.
    const std::string own_banner = banner_mail.substr(plain.size(), banner_mail.find("Hello") - plain.size());
    // A plain part is passed over when it begins with exactly the banner about to be written, with
    // or without carriage returns. The title alone, quoted or on its own line, the marker inside
    // an HTML body, or a banner for other names does not count.
    const struct {
        const char* what;
        std::string mail;
        bool banner;
    } cases[] = {
        {"a reply quoting an earlier banner's title",
         plain + "> Infected attachments were removed from this message: x.doc\r\n", true},
        {"the title on a line of its own",
         plain + "Infected attachments were removed from this message: \r\nx.doc\r\n", true},
        {"HTML holding the marker", html + "<body><!-- Corvane Signature --><p>b</p></body>", true},
        {"a plain part that begins with its banner", plain + own_banner + "Hello\r\n", false},
        {"the same, its line breaks without carriage returns",
         plain +
             replay::unicode::to_multibyte(with_line_feeds(replay::unicode::to_wide(own_banner, CP_UTF8)),
                                           CP_UTF8, true) +
             "Hello\n",
         false},
        {"the banner for another file", plain + own_banner + "Hello\r\n", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The last case alone is run with another name, so it has to stay last in the table.
        const std::vector<std::wstring> these_names{i + 1 == std::size(cases) ? L"other.doc" : names[0]};
        const std::string changed = banner_.add(c.mail, these_names, threats, translated);
        EXPECT_EQ(c.banner, changed != c.mail) << c.what;
    }
}

TEST_F(forehead_test, leaves_a_mail_over_a_bound_unchanged_and_says_so)
{
    std::string many =
        "Content-Type: multipart/mixed; boundary=p\r\n\r\n--p\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    // Together with the text part this makes max_parts + 1 parts, which is over the bound whether
    // or not the outer entity is counted.
    for (size_t i = 0; i < message2::max_parts; ++i) many += "--p\r\n\r\n";
    bool translated = true;
    EXPECT_EQ("", banner_.add(many, names, threats, translated));
    EXPECT_FALSE(translated);
    EXPECT_TRUE(log_.has_line("[forehead] Error in forehead insertion message2[MIME part count exceeded]"))
        << log_.dump();
}

TEST_F(forehead_test, builds_its_first_texts_in_the_current_language_and_leaves_that_language_current)
{
    // The banner object takes English texts from the same localization too, and DE must still be
    // its current language afterwards.
    auto german = localization_of(installed_languages(), L"DE");
    forehead banner(*german, display_name);
    EXPECT_EQ(L"DE", german->language_code());
    EXPECT_EQ(L"Infizierte Anh\x00e4nge wurden aus dieser Nachricht entfernt: ",
              banner.translated_texts().title);
    EXPECT_EQ(L"war infiziert mit", banner.translated_texts().infected_by);
    EXPECT_EQ(installed_title, banner.english_texts().title);
    EXPECT_EQ(L"<span style=\"font-weight: bold\"> " + std::wstring(installed_title) + L"</span>\n",
              banner.english_texts().html_title);
    EXPECT_EQ(std::wstring::npos, banner.english_texts().second_plain.find(L"|ProductName|"));
}

TEST_F(forehead_test, falls_back_to_english_when_the_translated_banner_cannot_be_written)
{
    test_support::temp_folder folder;
    // Short texts, so that the whole banner can be compared; "-" stands where "was infected by"
    // would.
    const std::string keys = "<string id=\"MAIL_FOREHEAD_INFECTED_BY\">-</string>\n"
                             "<string id=\"MAIL_FOREHEAD_WARNING_2_PLAIN_TEXT\">|ProductName|</string>\n"
                             "<string id=\"MAIL_FOREHEAD_WARNING_2_HTML\">|ProductName|</string>\n";
    test_support::write_all(
        folder.file(L"Language_EN.xml"),
        language_file("EN", "<string id=\"MAIL_FOREHEAD_WARNING\">Removed: </string>\n" + keys));
    // The nine escaped bytes are three Chinese characters in UTF-8, none of them in Latin-1.
    test_support::write_all(
        folder.file(L"Language_ZH.xml"),
        language_file("ZH", "<string id=\"MAIL_FOREHEAD_WARNING\">\xe5\xb7\xb2\xe5\x88\xa0\xe9\x99"
                            "\xa4: </string>\n" +
                                keys));
    auto chinese = localization_of(folder.path(), L"ZH");
    forehead banner(*chinese, display_name);

    // A Latin-1 part cannot hold the Chinese title: the English banner goes in instead.
    const std::string latin = "Content-Type: text/plain; charset=iso-8859-1\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9\r\n";
    bool translated = true;
    auto message = parsed(banner.add(latin, names, threats, translated));
    // The mail was changed, yet not with the current language's banner, and the flag tells the two
    // apart.
    EXPECT_FALSE(translated);
    // Put together from the keys above: title, then name, blank, "-", blank, threat; the product's
    // display name on the next line; an empty line; then the mail's own text with é intact.
    EXPECT_EQ(L"Removed: report.doc - Eicar\nMarrowby ZeduZadezORO\n\nCaf\x00e9\n",
              texts_of(*message, "text/plain").at(0));
    EXPECT_TRUE(
        log_.has_line_containing("[forehead] Error in forehead insertion unicode.unmappable_character"))
        << log_.dump();
    EXPECT_TRUE(log_.has_line("[forehead] Try to insert default forehead")) << log_.dump();
}

TEST_F(forehead_test, uses_the_built_in_texts_for_keys_a_language_lacks)
{
    test_support::temp_folder folder;
    // Valid files that lack every banner key, in both languages, so neither can supply a text.
    test_support::write_all(folder.file(L"Language_EN.xml"), language_file("EN", ""));
    test_support::write_all(folder.file(L"Language_FR.xml"), language_file("FR", ""));
    auto bare = localization_of(folder.path(), L"FR");
    forehead banner(*bare, display_name);
    EXPECT_EQ(L"Attached files contain viruses and was removed:\n", banner.translated_texts().title);
    EXPECT_EQ(L"was infected by", banner.english_texts().infected_by);

    bool translated = false;
    const std::string once = banner.add(addin_test::sample("alternative_qp.eml"), names, threats, translated);
    EXPECT_TRUE(translated);
    auto message = parsed(once);
    const std::wstring plain = texts_of(*message, "text/plain").at(0);
    const std::wstring html = texts_of(*message, "text/html").at(0);
    for (const std::wstring* body : {&plain, &html})
        EXPECT_NE(std::wstring::npos,
                  body->find(L"Your system is still safe because you use Marrowby ZeduZadezORO."));
    // This title ends in a line break, so the first name starts the second line, where the
    // installed title has it on the same line.
    EXPECT_EQ(
        0u,
        plain.find(L"Attached files contain viruses and was removed:\nreport.doc was infected by Eicar\n"));
    EXPECT_NE(std::wstring::npos, plain.find(L"\nhttp://www.example.com/Corvane-Android/?cid=CNalert\n\n"));
    EXPECT_NE(
        std::wstring::npos,
        html.find(L"<a href=\"http://www.example.com/Corvane-Android/?cid=CNalert\">Android Cell phones "
                  L"and Tablets</a>?<br>\n"));

    // The built-in title ends with a line break: a second pass still recognises it.
    auto again = parsed(banner.add(once, names, threats, translated));
    EXPECT_EQ(1u, count_of(texts_of(*again, "text/plain").at(0), L"Attached files contain viruses"));
}

// Uses the process-wide localization, which must have no language when it starts; the tests above
// load objects of their own and leave it alone.
TEST(forehead, is_built_once_the_add_in_has_a_language_and_again_after_being_destroyed)
{
    // Without a language the lookups fail: no object, and the next call tries again.
    EXPECT_THROW(forehead::instance(), std::exception);
    EXPECT_THROW(forehead::instance(), std::exception);
    get_localization().load(installed_languages(), L"EN");
    forehead& first = forehead::instance();
    EXPECT_EQ(installed_title, first.translated_texts().title);
    EXPECT_EQ(&first, &forehead::instance());
    forehead::destroy();
    EXPECT_EQ(installed_title, forehead::instance().translated_texts().title);
    // The banner goes before the language it was built from, and both go so that the process is
    // left as it was found.
    forehead::destroy();
    release_localization();
}
