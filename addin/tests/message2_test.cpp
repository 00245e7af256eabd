// The MIME message model: every sample mail parses into the expected tree and reads the
// same after being written; header words, bodies, uuencoded blocks, attached messages and
// the depth limit.
#include "replay/internet/message2.h"
#include "replay/internet/message2_header_type.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "replay/coding/translate.h"
#include "replay/unicode.h"
#include "tests/support/exception_message.h"
#include "tests/support/sample_mails.h"

using replay::internet::message2;
using parametized = message2::header_type::parametized_value_type;
using unstructured = message2::header_type::unstructured_value_type;

namespace {

std::unique_ptr<message2> parsed(const std::string& text)
{
    auto message = std::make_unique<message2>();
    message->from_text(text);
    return message;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// "type(part part ...)" of the tree.
std::string shape(const message2& entity)
{
    std::string text = entity.content().content_type;
    if (entity.parts().empty()) return text;
    text += "(";
    for (size_t i = 0; i < entity.parts().size(); ++i) text += (i ? " " : "") + shape(*entity.parts()[i]);
    return text + ")";
}

std::wstring without_trailing_breaks(std::wstring text)
{
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

// Every entity's own text: the bodies of text parts and the preambles of multiparts.
std::wstring all_texts(message2& message)
{
    std::wstring text;
    for (message2* entity : message.find_parts("", false)) {
        const std::string& type = entity->content().content_type;
        if (type.compare(0, 5, "text/") == 0 || type.compare(0, 10, "multipart/") == 0)
            text += entity->body_text() + L"\n";
    }
    return text;
}

// Two trees read the same: types, boundaries, base64 bytes and texts (up to trailing
// line breaks).
void expect_same_tree(message2& expected, message2& actual, const std::string& where)
{
    EXPECT_EQ(expected.content().content_type, actual.content().content_type) << where;
    EXPECT_EQ(expected.boundary(), actual.boundary()) << where;
    if (expected.transfer_encoding() == "base64") {
        EXPECT_EQ(expected.content().body, actual.content().body) << where;
    }
    if (expected.content().content_type.compare(0, 5, "text/") == 0) {
        EXPECT_EQ(without_trailing_breaks(expected.body_text()), without_trailing_breaks(actual.body_text()))
            << where;
    }
    ASSERT_EQ(expected.parts().size(), actual.parts().size()) << where;
    for (size_t i = 0; i < expected.parts().size(); ++i)
        expect_same_tree(*expected.parts()[i], *actual.parts()[i], where + "/" + std::to_string(i + 1));
}

message2* part_named(message2& message, const std::wstring& file_name)
{
    for (message2* entity : message.find_parts("", false))
        if (entity->attachment_info().file_name == file_name) return entity;
    return nullptr;
}

// `levels` multiparts, each inside the one before, the innermost holding one text part.
std::string nested_multiparts(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    text += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    for (int i = levels - 1; i >= 0; --i) text += "--b" + std::to_string(i) + "--\r\n";
    return text;
}

} // namespace

TEST(message2, parses_every_sample_and_reads_it_the_same_after_writing_it)
{
    const struct {
        const char* file;
        const char* shape;
        const wchar_t* text;       // found among the texts
        const wchar_t* attachment; // a part with this file name holds...
        const char* original;      // ...the bytes of this file
    } samples[] = {
        {"mixed_base64.eml", "multipart/mixed(text/plain application/zip)", L"the report is attached.",
         L"report.zip", "report.zip"},
        {"alternative_qp.eml", "multipart/alternative(text/plain text/html)",
         L"The Caf\x00e9 opens at nine; the meeting room is on the second floor. Terms: 2+2=4.", nullptr,
         nullptr},
        {"related_inline.eml", "multipart/related(text/html image/png)",
         L"<img src=\"cid:logo.7Qx@example.test\" alt=\"logo\">", L"logo.png", "logo.png"},
        {"latin1_8bit.eml", "text/plain", L"viele Gr\x00fc\x00df\x65 aus K\x00f6ln. Das Caf\x00e9 am Dom",
         nullptr, nullptr},
        {"encoded_headers.eml", "text/plain", L"Dessert is on me, Ren\x00e9.", nullptr, nullptr},
        {"uuencoded.eml", "multipart/mixed(image/jpeg text/plain)", L"Regards, Ann", L"a.jpg", "a.jpg"},
        {"eml_attachment.eml", "multipart/mixed(text/plain message/rfc822(text/plain))",
         L"Could you send me the figures?", nullptr, nullptr},
        {"signed.eml", "multipart/signed(text/plain application/pgp-signature)", L"I confirm the figures.",
         nullptr, nullptr},
        {"news_post.eml", "text/plain", L"The notes are online.", nullptr, nullptr},
        {"no_closing_delimiter.eml", "multipart/mixed(text/plain text/plain)",
         L"Second part, and the mail ends here.", nullptr, nullptr},
        {"unused_boundary.eml", "multipart/mixed", L"This text stands where parts were announced.", nullptr,
         nullptr},
        {"epilogue.eml", "multipart/alternative(text/plain text/html)", L"<p>HTML.</p>", nullptr, nullptr},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::string text = addin_test::sample(sample.file);
        ASSERT_FALSE(text.empty());
        auto first = parsed(text);
        EXPECT_EQ(sample.shape, shape(*first));
        EXPECT_NE(std::wstring::npos, all_texts(*first).find(sample.text))
            << replay::unicode::to_multibyte(all_texts(*first), CP_UTF8, false);

        const std::string written = joined(first->to_lines());
        EXPECT_EQ(first->to_text(), written + "\r\n");
        auto second = parsed(written);
        expect_same_tree(*first, *second, sample.file);
        // Written once more, the text stays as it is.
        EXPECT_EQ(written, joined(second->to_lines()));

        if (sample.attachment) {
            const std::string original = addin_test::sample(sample.original);
            ASSERT_FALSE(original.empty());
            for (message2* message : {first.get(), second.get()}) {
                message2* part = part_named(*message, sample.attachment);
                ASSERT_NE(nullptr, part);
                EXPECT_TRUE(part->content().body == original) << "the attachment differs from its file";
            }
        }
    }
}

TEST(message2, keeps_a_preamble_and_drops_what_follows_the_closing_delimiter)
{
    auto mixed = parsed(addin_test::sample("mixed_base64.eml"));
    EXPECT_EQ("This is a multi-part message in MIME format.\r\n\r\n", mixed->content().body);
    const std::vector<std::string> lines = mixed->to_lines();
    const auto preamble =
        std::find(lines.begin(), lines.end(), "This is a multi-part message in MIME format.");
    const auto first_delimiter = std::find(lines.begin(), lines.end(), "------=_Part_4711_mixed");
    EXPECT_LT(preamble, first_delimiter);
    EXPECT_EQ("------=_Part_4711_mixed--", lines.back());

    const std::string epilogue = parsed(addin_test::sample("epilogue.eml"))->to_text();
    EXPECT_EQ(std::string::npos, epilogue.find("epilogue follows"));
}

TEST(message2, reads_header_words_and_unfolds_headers)
{
    auto message = parsed(addin_test::sample("encoded_headers.eml"));
    const struct {
        const char* header;
        const wchar_t* value;
    } cases[] = {
        {"Subject", L"Caf\x00e9 au lait and cr\x00e8me br\x00fbl\x00e9\x65 for everyone"},
        {"from", L"J\x00f6rg M\x00fcller <joerg@example.test>"},
        {"TO", L"Ren\x00e9 Dupr\x00e9 <rene@example.test>"},
    };
    for (const auto& c : cases) {
        unstructured value;
        ASSERT_TRUE(message->find_header(c.header, value)) << c.header;
        EXPECT_EQ(c.value, value.value()) << c.header;
    }
    unstructured none;
    EXPECT_FALSE(message->find_header("Newsgroups", none));

    const struct {
        const char* text;
        const wchar_t* value;
    } words[] = {
        {"=?iso-8859-1?Q?a?= =?iso-8859-1?Q?_b?=", L"a b"},
        {"=?utf-8?B?w6k=?=   x  =?UTF-8?b?w6k=?=", L"\x00e9   x  \x00e9"},
        {"(=?iso-8859-1?q?=E9?=)", L"(\x00e9)"},
        {"=?iso-8859-1?X?abc?= stays", L"=?iso-8859-1?X?abc?= stays"},
        {"caf\xe9", L"caf\x00e9"},
    };
    for (const auto& w : words) {
        unstructured value;
        value.parse(w.text);
        EXPECT_EQ(w.value, value.value()) << w.text;
    }
    unstructured broken;
    EXPECT_EQ("Invalid Codeword 0x5A", test_support::message_of([&] { broken.parse("=?utf-8?Q?=ZZ?="); }));
}

TEST(message2, writes_a_header_value_as_ascii_or_as_the_shorter_encoded_word)
{
    const struct {
        const wchar_t* value;
        const char* charset;
        const char* written;
    } cases[] = {
        {L"plain text", "iso-8859-1", "plain text"},
        {L"Caf\x00e9 au lait", "iso-8859-1", "=?iso-8859-1?Q?Caf=E9_au_lait?="},
        {L"Gr\x00fc\x00df\x65", "iso-8859-1", "=?iso-8859-1?B?R3L832U=?="},
        {L"a_b? caf\x00e9 au lait", "iso-8859-1", "=?iso-8859-1?Q?a=5Fb=3F_caf=E9_au_lait?="},
        {L"Le caf\x00e9", "utf-8", "=?utf-8?Q?Le_caf=C3=A9?="}, // as long as B: Q
    };
    for (const auto& c : cases) {
        unstructured value(c.value);
        value.set_charset(c.charset);
        EXPECT_EQ(c.written, value.to_string()) << c.written;
        unstructured read;
        read.parse(value.to_string());
        EXPECT_EQ(c.value, read.value()) << c.written;
    }
    unstructured euro(L"\x20ac");
    EXPECT_THROW(euro.to_string(), replay::unicode::unmappable_character);

    parametized type(L"text/plain");
    type.set_param("charset", L"utf-8");
    type.set_param("name", L"r\x00e9sum\x00e9.txt");
    EXPECT_EQ("text/plain; charset=\"utf-8\"; name=\"=?iso-8859-1?Q?r=E9sum=E9.txt?=\"", type.to_string());
}

TEST(message2, reads_parameters_through_quotes_escapes_and_encoded_words)
{
    parametized type;
    type.parse(
        "Application/Octet-Stream ; name=\"a;b=c.txt\"; x=\"=?utf-8?Q?=C3=A9?=\"; flag; y=a\\;b; a=b=c");
    EXPECT_EQ(L"Application/Octet-Stream ", type.value());
    const struct {
        const char* name;
        bool present;
        const wchar_t* value;
    } cases[] = {
        {"NAME", true, L"a;b=c.txt"}, {"x", true, L"\x00e9"}, {"flag", true, L""},
        {"y", true, L"a;b"},          {"a", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring value;
        EXPECT_EQ(c.present, type.get_param(c.name, value)) << c.name;
        if (c.present) {
            EXPECT_EQ(c.value, value) << c.name;
        }
    }
    type.set_param_utf8("x", "\xc3\xa8");
    std::string utf8;
    ASSERT_TRUE(type.get_param_utf8("X", utf8));
    EXPECT_EQ("\xc3\xa8", utf8);
    type.remove_param("name");
    std::wstring removed;
    EXPECT_FALSE(type.get_param("name", removed));

    using tokens = std::vector<std::string>;
    const auto tokenize = message2::header_type::tokenize_header_value;
    EXPECT_EQ((tokens{"a", "", "b"}), tokenize("a;; b;", ";", false));
    EXPECT_EQ((tokens{"\"x;y\"", "z"}), tokenize("\"x;y\";z", ";", true));
    EXPECT_EQ((tokens{"=?utf-8?Q?a;b?=", "c"}), tokenize("=?utf-8?Q?a;b?=;c", ";", false));
}

TEST(message2, writes_quoted_printable_and_base64_bodies_within_their_line_lengths)
{
    auto message = parsed("Content-Type: text/plain; charset=iso-8859-1\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\nx\r\n");
    const std::wstring long_line = L"a=b " + std::wstring(90, L'\x00e9') + L" end";
    message->set_body_text(long_line + L"\r\nsecond\r\n");
    const std::vector<std::string> lines = message->to_lines();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ("Content-Type: text/plain; charset=\"iso-8859-1\"", lines[0]);
    EXPECT_EQ(0u, lines[3].find("a=3Db ")) << lines[3];
    size_t soft_breaks = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 76u) << line;
        if (!line.empty() && line.back() == '=') ++soft_breaks;
    }
    EXPECT_GE(soft_breaks, 3u);
    EXPECT_EQ("second", lines.back());
    auto again = parsed(joined(lines));
    EXPECT_EQ(long_line + L"\r\nsecond\r\n", again->body_text());

    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i * 7));
    auto with_bytes =
        parsed("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               replay::coding::translate::base64_encode(bytes) + "\r\n");
    const std::vector<std::string> encoded = with_bytes->to_lines();
    ASSERT_EQ(3u + 4u, encoded.size());
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(76u, encoded[i].size());
    EXPECT_EQ(bytes, parsed(joined(encoded))->content().body);
}

TEST(message2, turns_a_uuencoded_block_into_an_attachment_part_first_and_the_text_last)
{
    auto message = parsed(addin_test::sample("uuencoded.eml"));
    EXPECT_EQ("multipart/mixed", message->content().content_type);
    EXPECT_EQ("=_uue_conversion_boundary", message->boundary());
    ASSERT_EQ(2u, message->parts().size());
    message2& image = *message->parts()[0];
    EXPECT_EQ("image/jpeg", image.content().content_type);
    EXPECT_EQ("base64", image.transfer_encoding());
    const message2::attachment info = image.attachment_info();
    EXPECT_TRUE(info.is_attachment);
    EXPECT_EQ(L"a.jpg", info.file_name);
    EXPECT_TRUE(image.content().body == addin_test::sample("a.jpg"));
    message2& text = *message->parts()[1];
    EXPECT_EQ("text/plain", text.content().content_type);
    EXPECT_EQ("us-ascii", text.content().charset);
    EXPECT_EQ(L"Hi Bob,\r\n\r\nhere is the picture:\r\n\r\n\r\nRegards, Ann\r\n", text.body_text());
    // One transfer encoding per part in what is written.
    const std::string written = message->to_text();
    const std::string image_headers = written.substr(written.find("--=_uue_conversion_boundary"));
    EXPECT_EQ(image_headers.find("Content-Transfer-Encoding: base64"),
              image_headers.find("Content-Transfer-Encoding"));
    EXPECT_EQ(image_headers.find("Content-Transfer-Encoding: quoted-printable"),
              image_headers.find("Content-Transfer-Encoding", image_headers.find("base64")));

    const std::string head = "Content-Type: text/plain\r\n\r\n";
    const struct {
        const char* what;
        std::string body;
    } kept[] = {
        {"no file name", "begin 644\r\n#86)C\r\nend\r\n"},
        {"an empty line inside", "begin 644 x.txt\r\n#86)C\r\n\r\nend\r\n"},
        {"a character outside the alphabet", "begin 644 x.txt\r\n#86)c\r\nend\r\n"},
        {"cut short", "begin 644 x.txt\r\n#86)C\r\n"},
    };
    for (const auto& k : kept) {
        auto plain = parsed(head + k.body);
        EXPECT_EQ("text/plain", plain->content().content_type) << k.what;
        EXPECT_TRUE(plain->parts().empty()) << k.what;
        EXPECT_EQ(k.body, plain->content().body) << k.what;
    }
    auto text_file = parsed(head + "begin 644 notes.TXT\r\n#86)C\r\nend\r\n");
    ASSERT_EQ(2u, text_file->parts().size());
    EXPECT_EQ("text/plain", text_file->parts()[0]->content().content_type);
    EXPECT_EQ("abc", text_file->parts()[0]->content().body);
}

TEST(message2, holds_an_attached_eml_file_as_an_embedded_message)
{
    auto message = parsed(addin_test::sample("eml_attachment.eml"));
    message2& attached = *message->parts()[1];
    EXPECT_EQ("message/rfc822", attached.content().content_type);
    EXPECT_TRUE(attached.content().body.empty());
    EXPECT_EQ("", attached.transfer_encoding());
    EXPECT_TRUE(attached.attachment_info().is_attachment);
    ASSERT_EQ(1u, attached.parts().size());
    unstructured subject;
    ASSERT_TRUE(attached.parts()[0]->find_header("Subject", subject));
    EXPECT_EQ(L"The original question", subject.value());

    // Embedded messages are skipped on request.
    EXPECT_EQ(2u, message->find_parts("TEXT/", false).size());
    EXPECT_EQ(1u, message->find_parts("text/", true).size());
}

TEST(message2, parses_64_nested_multiparts_and_refuses_65)
{
    auto deep = parsed(nested_multiparts(64));
    const message2* entity = deep.get();
    int levels = 0;
    while (!entity->parts().empty()) {
        entity = entity->parts().front().get();
        ++levels;
    }
    EXPECT_EQ(64, levels);
    EXPECT_EQ("text/plain", entity->content().content_type);

    message2 deeper;
    try {
        deeper.from_text(nested_multiparts(65));
        FAIL() << "no error";
    } catch (const message2::depth_limit& e) {
        EXPECT_EQ("MIME tree depth exceeded", e.message());
        EXPECT_EQ("message2", e.category());
    }
}

TEST(message2, splits_lines_at_every_kind_of_break_and_reads_headers_as_written)
{
    auto message =
        parsed("Subject: a\n\tb\r\n  c\rX-Tab:\tone\ttwo\n\rX-Smile: :-)\r\n\r\nline1\n\nline2\r\r");
    unstructured subject;
    ASSERT_TRUE(message->find_header("subject", subject));
    EXPECT_EQ(L"a b c", subject.value());
    ASSERT_EQ(4u, message->headers().size());
    EXPECT_EQ("Content-Type", message->headers()[0].name);
    EXPECT_EQ("", message->headers()[0].value);
    EXPECT_EQ("one two", message->headers()[2].value);
    EXPECT_EQ(":-)", message->headers()[3].value);
    EXPECT_EQ("line1\r\n\r\nline2\r\n\r\n", message->content().body);
    EXPECT_EQ("text/plain", message->content().content_type);
    EXPECT_EQ("iso-8859-1", message->content().charset);

    auto part = message2::new_text_part();
    ASSERT_EQ(2u, part->headers().size());
    EXPECT_EQ("Content-Transfer-Encoding", part->headers()[0].name);
    EXPECT_EQ("quoted-printable", part->headers()[0].value);
    EXPECT_EQ("text/plain; charset=\"iso-8859-1\"", part->headers()[1].value);
    part->remove_headers("content-TRANSFER-encoding");
    EXPECT_EQ(1u, part->headers().size());
}
