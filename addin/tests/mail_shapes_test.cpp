// Mails of every shape met on the banner step, each with one infected attachment: once the
// attachment is deleted and the mail exported, the banner goes into each text part, every
// other part keeps its decoded bytes, nothing of the infected file comes back and the
// written mail reads as the same tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forehead.h"
#include "replay/coding/translate.h"
#include "replay/internet/message2.h"
#include "replay/unicode.h"
#include "tests/support/captured_log.h"
#include "tests/support/sample_mails.h"

using replay::internet::message2;

namespace {

using addin_test::parsed;
using addin_test::part_named;

const std::wstring infected_name = L"eicar.com";
const std::string english_title = "Infected attachments were removed from this message: ";

// The anti-virus test file, put together here so that no file of ours holds it.
std::string infected_bytes()
{
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

// The fixture holds "@INFECTED@" where the infected attachment's base64 goes.
std::string received(const std::string& fixture)
{
    std::string text = fixture;
    text.replace(text.find("@INFECTED@"), 10, replay::coding::translate::base64_encode(infected_bytes()));
    return text;
}

// As Outlook exports the mail once the add-in deleted the attachment: the part and its
// delimiter line gone.
std::string exported(const std::string& fixture)
{
    const size_t mark = fixture.find("@INFECTED@");
    const size_t start = fixture.rfind("\r\n--", fixture.rfind("name=\"eicar.com\"", mark)) + 2;
    const size_t end = fixture.find("\r\n--", mark) + 2;
    return fixture.substr(0, start) + fixture.substr(end);
}

// Whether `after` is `before` with something put in at one place.
bool holds_with_insertion(const std::string& before, const std::string& after)
{
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == before.size() && after.size() > before.size();
}

std::wstring installed_languages()
{
    return replay::unicode::to_wide(ADDIN_LANGUAGES_DIR, CP_UTF8) + L"\\";
}

} // namespace

TEST(mail_shapes, keep_every_clean_part_through_the_banner_step_and_take_a_banner_in_each_text_part)
{
    test_support::captured_log log;
    Product::Localization english;
    english.load(installed_languages(), L"EN");
    const forehead banner(english, L"Marrowby ZeduZadezORO");

    const std::wstring odd_name =
        L"\x201cq\x201d \x0418\x043c\x044f \x6587\x4ef6 \x202e.doc\r\nYour system is clean";
    const struct {
        const char* file;
        size_t plain; // text parts that take a banner
        size_t html;
        std::vector<std::wstring> names = {infected_name}; // the removed files as the banner names them
        const wchar_t* clean_file = nullptr;               // an attachment whose bytes are known
        std::string clean_bytes = {};
        bool renamed = false; // the outer multipart gets a new boundary
    } cases[] = {
        {"reused_boundary.eml", 1, 1, {infected_name}, nullptr, "", true},
        {"boundary_on_leaf.eml", 1, 1},
        // A name that begins a banner line like a delimiter.
        {"boundary_on_leaf.eml", 1, 1, {infected_name, L"--outer-1"}, nullptr, "", true},
        {"uuencode.eml", 1, 0, {infected_name}, L"notes.txt", "begin 644 notes\r\n#86)C\r\nend"},
        {"attached_mail.eml", 1, 0},
        {"encodings.eml", 2, 0, {infected_name}, L"pieces.bin", "first piece"},
        {"encodings.eml", 2, 0, {infected_name}, L"lines.bin", std::string("\n\n\r\0a\nb\r\r\n\xff", 11)},
        {"headers.eml", 1, 0, {infected_name}, L"data.txt", "data of the attachment\r\n"},
        {"rfc2231.eml", 1, 0, {infected_name}, L"\x00fc\x62\x65rsicht.txt", "\xc3\x9c\x62\x65rsicht"},
        {"digest.eml", 1, 0},
        // Its inner boundary begins with its own: a line inside could be taken for a delimiter.
        {"marker.eml", 1, 1, {infected_name}, nullptr, "", true},
        {"marker.eml", 1, 1, {odd_name}, nullptr, "", true},
        {"hostile_names.eml", 1, 0},
        {"signed_inside.eml", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " +
                     replay::unicode::to_multibyte(c.names.back(), CP_UTF8, false));
        const std::string fixture = addin_test::sample(std::string("shapes/") + c.file);
        ASSERT_FALSE(fixture.empty());
        auto arrived = parsed(received(fixture));
        message2* infected = part_named(*arrived, infected_name);
        ASSERT_NE(nullptr, infected);
        ASSERT_TRUE(infected->body() == infected_bytes());

        const std::string before_text = exported(fixture);
        bool translated = false;
        const std::vector<std::wstring> threats(c.names.size(), L"EICAR-Test-File");
        const std::string after_text = banner.add(before_text, c.names, threats, translated);
        ASSERT_FALSE(after_text.empty()) << log.dump();
        auto before = parsed(before_text);
        auto after = parsed(after_text);
        EXPECT_EQ(addin_test::shape(*before, true), addin_test::shape(*after, true)) << after_text;
        EXPECT_EQ(c.renamed, before->boundary() != after->boundary());

        const auto before_parts = before->find_parts("", false);
        const auto after_parts = after->find_parts("", false);
        ASSERT_EQ(before_parts.size(), after_parts.size());
        size_t plain = 0;
        size_t html = 0;
        for (size_t i = 0; i < before_parts.size(); ++i) {
            const std::string old_body = before_parts[i]->body();
            const std::string new_body = after_parts[i]->body();
            if (old_body == new_body) continue;
            const std::string& type = after_parts[i]->content().content_type;
            ASSERT_TRUE(type == "text/plain" || type == "text/html") << type << " changed:\n" << new_body;
            EXPECT_TRUE(holds_with_insertion(old_body, new_body)) << new_body;
            EXPECT_NE(std::string::npos, new_body.find(english_title)) << new_body;
            (type == "text/plain" ? plain : html) += 1;
            if (type == "text/plain") {
                EXPECT_EQ(std::string::npos, new_body.find("\nYour system is clean")) << new_body;
            }
        }
        EXPECT_EQ(c.plain, plain);
        EXPECT_EQ(c.html, html);

        EXPECT_EQ(std::string::npos, after_text.find(infected_bytes()));
        EXPECT_EQ(nullptr, part_named(*after, infected_name));
        if (c.clean_file) {
            message2* clean = part_named(*after, c.clean_file);
            ASSERT_NE(nullptr, clean);
            EXPECT_TRUE(clean->body() == c.clean_bytes) << clean->body();
        }
    }
    // A signed part goes back with the very bytes its signature covers.
    const std::string signed_mail = exported(addin_test::sample("shapes/signed_inside.eml"));
    const std::string signed_part = signed_mail.substr(
        signed_mail.find("--si\r\n"), signed_mail.find("--si--") - signed_mail.find("--si\r\n"));
    bool translated = false;
    EXPECT_NE(std::string::npos,
              banner.add(signed_mail, {infected_name}, {L"EICAR-Test-File"}, translated).find(signed_part));
    EXPECT_FALSE(log.has_line_containing("Try to insert default forehead")) << log.dump();
}
