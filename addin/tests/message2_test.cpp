// The MIME message model: every sample mail parses into the expected tree and is written
// back byte for byte; the mail shapes the standards allow; header words and parameters;
// bodies; what an insertion changes when written; the bounds.
#include "replay/internet/message2.h"
#include "replay/internet/message2_header_type.h"

#include <gtest/gtest.h>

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

using addin_test::part_named;
using addin_test::shape;

// The texts parsed here stay alive as long as their messages.
struct parsed_mail {
    // Parses the member and not the parameter, which has been moved from and ends with the
    // constructor. `text` is declared before `message`, so it is built earlier and destroyed
    // later.
    explicit parsed_mail(std::string source) : text(std::move(source)) { message.from_text(text); }
    std::string text;
    message2 message;
};

// `levels` multiparts, each inside the one before, the innermost holding one text part.
std::string nested_multiparts(int levels)
{
    // Each level has its own boundary and opens inside the part of the one before. For 2 levels:
    // the headers of b0, --b0, the headers of b1, --b1, the text part, --b1--, --b0--.
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    text += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    // Closed from the innermost outwards; the other order would end the outer multipart first and
    // leave the inner delimiters in its epilogue.
    for (int i = levels - 1; i >= 0; --i) text += "--b" + std::to_string(i) + "--\r\n";
    return text;
}

// Ends with the blank line that closes the headers, so whatever is appended is body.
const std::string plain_head = "Content-Type: text/plain\r\n\r\n";

} // namespace

TEST(message2, parses_every_sample_and_writes_it_back_byte_for_byte)
{
    // A shape is the content type with the children in brackets, separated by blanks. A multipart
    // whose boundary never occurs has no children and no brackets; one that lacks its closing
    // delimiter still keeps its parts.
    const struct {
        const char* file;
        const char* shape;
        const char* attachment_file; // a part with this file name holds the bytes of this file
    } samples[] = {
        {"mixed_base64.eml", "multipart/mixed(text/plain application/zip)", "report.zip"},
        {"alternative_qp.eml", "multipart/alternative(text/plain text/html)", nullptr},
        {"related_inline.eml", "multipart/related(text/html image/png)", "logo.png"},
        {"latin1_8bit.eml", "text/plain", nullptr},
        {"encoded_headers.eml", "text/plain", nullptr},
        // A uuencoded block stays text: the scan never saw it as a file.
        {"uuencoded.eml", "text/plain", nullptr},
        // An attached mail stays the file it was.
        {"eml_attachment.eml", "multipart/mixed(text/plain application/octet-stream)", nullptr},
        {"signed.eml", "multipart/signed(text/plain application/pgp-signature)", nullptr},
        {"news_post.eml", "text/plain", nullptr},
        {"no_closing_delimiter.eml", "multipart/mixed(text/plain text/plain)", nullptr},
        {"unused_boundary.eml", "multipart/mixed", nullptr},
        {"epilogue.eml", "multipart/alternative(text/plain text/html)", nullptr},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        parsed_mail mail(addin_test::sample(sample.file));
        // An empty text would come back unchanged whatever the parser does, so it must not pass as
        // a sample.
        ASSERT_FALSE(mail.text.empty());
        EXPECT_EQ(sample.shape, shape(mail.message));
        // Compared inside EXPECT_TRUE, so a difference does not print two whole mails.
        EXPECT_TRUE(mail.message.to_text() == mail.text);
        if (sample.attachment_file) {
            const std::string original = addin_test::sample(sample.attachment_file);
            // The part is looked up by the sample's own file name, which the mail must therefore
            // carry.
            message2* part =
                part_named(mail.message, replay::unicode::to_wide(sample.attachment_file, CP_UTF8));
            ASSERT_NE(nullptr, part);
            EXPECT_TRUE(part->body() == original) << "the attachment differs from its file";
        }
    }
    // For a multipart, body() is the preamble, the text ahead of the first delimiter.
    parsed_mail mixed(addin_test::sample("mixed_base64.eml"));
    EXPECT_EQ("This is a multi-part message in MIME format.\r\n", mixed.message.body());
}

TEST(message2, reads_the_mail_shapes_that_the_standards_allow)
{
    // The line break before a delimiter belongs to the delimiter: "one\r\n--b" has the body "one",
    // while a text that no delimiter follows keeps its last break. In the first case both levels
    // use b, so the first --b-- closes the inner multipart and the --b after it starts the outer
    // one's image. In the digest the parts have no headers of their own, only a blank line, and so
    // count as message/rfc822.
    const struct {
        const char* what;
        std::string text;
        const char* shape;
        const char* text_body; // the first text/plain part's body
    } cases[] = {
        {"an inner multipart that reuses its parent's boundary",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n" +
             plain_head +
             "one\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>one</p>\r\n--b--\r\n--b\r\n"
             "Content-Type: image/png\r\n\r\npng\r\n--b\r\nContent-Type: "
             "application/zip\r\n\r\nzip\r\n--b--\r\n",
         "multipart/mixed(multipart/alternative(text/plain text/html) image/png application/zip)", "one"},
        {"a boundary on a part that is no multipart",
         "Content-Type: text/plain; boundary=x\r\n\r\n--x\r\nSubject: no header\r\n\r\ntext\r\n--x--\r\n",
         "text/plain", "--x\r\nSubject: no header\r\n\r\ntext\r\n--x--\r\n"},
        {"padding after delimiters, blanks after the values",
         "Content-Type: multipart/mixed ; boundary=abc ;\r\n\r\n--abc \t\r\nContent-Type: text/plain ;\r\n"
         "Content-Transfer-Encoding: base64 \r\n\r\nb2s=\r\n--abc--  \r\n",
         "multipart/mixed(text/plain)", "ok"},
        {"RFC 2231 boundary and charset",
         "Content-Type: multipart/mixed; boundary*=''a%20b\r\n\r\n--a b\r\n"
         "Content-Type: text/plain; charset*=ISO-8859-1'en'utf-8\r\n\r\nx\r\n--a b--\r\n",
         "multipart/mixed(text/plain)", "x"},
        {"the entries of a digest",
         "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n" + plain_head +
             "first\r\n--d\r\n\r\nSubject: second\r\n\r\nsecond\r\n--d--\r\n",
         "multipart/digest(message/rfc822(text/plain) message/rfc822(text/plain))", "first"},
        {"a repeated Content-Type: the first counts",
         "Content-Type: multipart/mixed; boundary=m\r\nContent-Type: text/plain\r\n\r\n--m\r\n" + plain_head +
             "kept\r\n--m\r\nContent-Type: image/png\r\n\r\npng\r\n--m--\r\n",
         "multipart/mixed(text/plain image/png)", "kept"},
        {"a body line without a colon right after the headers",
         "Content-Type: text/plain\r\nthis line is text\r\nand so is this: one\r\n", "text/plain",
         "this line is text\r\nand so is this: one\r\n"},
        {"lines that merely begin like uuencode",
         plain_head + "begin the meeting at 10\r\nM86)C\r\nend of agenda\r\n", "text/plain",
         "begin the meeting at 10\r\nM86)C\r\nend of agenda\r\n"},
        {"an embedded message by value",
         "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n" + plain_head +
             "outer\r\n--o\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: "
             "multipart/alternative; boundary=i\r\n\r\n--i\r\n" +
             plain_head + "inner\r\n--i--\r\n--o--\r\n",
         "multipart/mixed(text/plain message/rfc822(multipart/alternative(text/plain)))", "outer"},
        {"a multipart cut short inside a part's headers",
         "Content-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n" + plain_head +
             "a\r\n--c\r\nContent-Type: "
             "image/png\r\n--c--\r\n",
         "multipart/mixed(text/plain image/png)", "a"},
    };
    for (const auto& c : cases) {
        parsed_mail mail(c.text);
        EXPECT_EQ(c.shape, shape(mail.message)) << c.what;
        // The search also enters embedded messages, but goes level by level, so with an embedded
        // mail the first hit is still the outer text.
        const auto texts = mail.message.find_parts("text/plain", false);
        ASSERT_FALSE(texts.empty()) << c.what;
        EXPECT_EQ(c.text_body, texts[0]->body()) << c.what;
        // Parsing must not tidy anything: padded delimiters, repeated headers and missing endings
        // are written as they came.
        EXPECT_TRUE(mail.message.to_text() == c.text) << c.what;
    }

    // In the extended form the charset before the quotes says how the value is encoded, and the
    // value follows them: ISO-8859-1''utf-8 means utf-8. The first part names no charset and gets
    // the default. Both bodies are empty.
    parsed_mail charsets("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + plain_head +
                         "--b\r\nContent-Type: text/plain; charset*=ISO-8859-1''utf-8\r\n\r\n--b--\r\n");
    EXPECT_EQ("us-ascii", charsets.message.parts()[0]->content().charset);
    EXPECT_EQ("utf-8", charsets.message.parts()[1]->content().charset);
}

TEST(message2, decodes_bodies_as_their_transfer_encodings_say)
{
    // In the first case each padded piece is decoded by itself: YWJj is abc, ZA== is d, ZWY= is ef
    // and Zw== is g. In the soft break case "=" ends a line even with blanks behind it, so ab, cd
    // and e join, and =3D gives the last "=". The binary texts carry their length because they
    // begin with a null.
    const struct {
        const char* what;
        const char* encoding;
        std::string body;
        std::string decoded;
    } cases[] = {
        {"base64 pieces joined after their padding", "base64", "YWJj\r\nZA==ZWY=\r\nZw==", "abcdefg"},
        {"base64 with blanks and foreign characters", "base64", "YW Jj*\r\n", "abc"},
        {"quoted-printable soft breaks followed by blanks", "quoted-printable", "ab=  \r\ncd= \t\r\ne=3D\r\n",
         "abcde=\r\n"},
        {"quoted-printable blanks at a line's end", "quoted-printable", "a  \r\nb", "a\r\nb"},
        {"8bit keeps bare line feeds and carriage returns", "8bit", "a\nb\rc\r\n\n", "a\nb\rc\r\n\n"},
        {"binary keeps every byte", "binary", std::string("\0\r\n\xff\n", 5), std::string("\0\r\n\xff\n", 5)},
    };
    for (const auto& c : cases) {
        parsed_mail mail("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: " +
                         std::string(c.encoding) + "\r\n\r\n" + c.body);
        EXPECT_TRUE(mail.message.body() == c.decoded) << c.what << ": " << mail.message.body();
        // Checked after body() was called: decoding must not alter what is written.
        EXPECT_TRUE(mail.message.to_text() == mail.text) << c.what;
    }
}

TEST(message2, writes_anew_only_the_part_that_took_an_insertion)
{
    // Made of parts that each react differently to an insertion. The quoted-printable one has a
    // soft break right before "--", so its decoded text is one line with the dashes in the middle.
    // The quoted "; " in x-other must not split that parameter, and the last part holds bare line
    // ends that a rewrite could damage.
    const std::string mail_text =
        "Subject: x\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"out\"; x-other=\"kept; really\"\r\n\r\n"
        "preamble\r\n--out\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=E9 =\r\n-- not a delimiter\r\n--out\r\n"
        "Content-Type: text/html\r\n\r\n<body>\n<p>hi</p>\n--out\r\n"
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--out\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n\n\r\x01\r\n"
        "--out--\r\nepilogue\r\n";
    parsed_mail mail(mail_text);
    message2& root = mail.message;
    // The insertions below pick parts by index, so the tree has to be right first.
    ASSERT_EQ("multipart/mixed(text/plain text/html text/plain application/octet-stream)", shape(root));

    // Quoted-printable: decoded anew with the insertion; the line that starts with "--" escaped.
    root.parts()[0]->insert_body(0, "--out banner\r\n");
    // 7bit, an 8-bit insertion: the part becomes 8bit.
    root.parts()[1]->insert_body(6, "\r\nBanner \xe9\r\n");
    // Positions count decoded bytes: 5 is the end of "hello", not a place within its base64.
    root.parts()[2]->insert_body(5, " world");
    const std::string written = root.to_text();

    parsed_mail again(written);
    ASSERT_EQ(shape(root), shape(again.message));
    // The inserted line would be a delimiter of this very mail if it were written as it stands.
    // Read back it is plain text again.
    EXPECT_EQ("--out banner\r\ncaf\xe9 -- not a delimiter", again.message.parts()[0]->body());
    // The bare line feed after the insertion stays bare; only the given text was added at position
    // 6, behind <body>.
    EXPECT_EQ("<body>\r\nBanner \xe9\r\n\n<p>hi</p>", again.message.parts()[1]->body());
    EXPECT_EQ("8bit", again.message.parts()[1]->transfer_encoding());
    EXPECT_EQ("hello world", again.message.parts()[2]->body());
    EXPECT_TRUE(again.message.parts()[3]->body() == "\n\r\x01") << "the binary part changed";
    // Escaping the first dash is enough to keep the line from being a delimiter, and so the
    // boundary can stay.
    EXPECT_NE(std::string::npos, written.find("=2D-out banner\r\n"));
    // The binary part, the closing delimiter and the epilogue follow one another exactly as in the
    // source.
    EXPECT_NE(std::string::npos, written.find("\r\n\r\n\n\r\x01\r\n--out--\r\nepilogue\r\n"));
    // With the boundary unchanged, the root's headers keep even their folding.
    EXPECT_EQ(0u,
              written.find("Subject: x\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"out\"; x-other"));

    // A plain insertion with a line that would delimit its multipart: a new boundary is chosen
    // and only the delimiters and that parameter change.
    parsed_mail plain(mail_text);
    plain.message.parts()[2]->insert_body(0, "x");
    // This part has no encoding that could hide the line, so unlike the quoted-printable one it
    // can only be protected by another boundary.
    plain.message.parts()[1]->insert_body(6, "\r\n--out\r\n");
    const std::string renamed = plain.message.to_text();
    parsed_mail renamed_mail(renamed);
    EXPECT_EQ(shape(root), shape(renamed_mail.message));
    const std::string boundary = renamed_mail.message.boundary();
    // The pair "=_" can't occur in valid quoted-printable or base64 text, so such parts can't
    // collide with the new boundary.
    EXPECT_EQ(0u, boundary.find("=_"));
    // The new parameter goes to the end on a folded line of its own; x-other keeps its quotes and
    // the Subject line is untouched.
    EXPECT_EQ(0u, renamed.find("Subject: x\r\nContent-Type: multipart/mixed; x-other=\"kept; really\";\r\n"
                               "\tboundary=\"" +
                               boundary + "\"\r\n\r\npreamble\r\n--" + boundary + "\r\n"));
    // The old delimiter is now an ordinary body line and comes back as inserted.
    EXPECT_EQ("<body>\r\n--out\r\n\n<p>hi</p>", renamed_mail.message.parts()[1]->body());
    // The closing delimiter has to follow the new name too, or the epilogue would be read as part
    // of the last part.
    EXPECT_NE(std::string::npos, renamed.find("\r\n--" + boundary + "--\r\nepilogue\r\n"));
}

TEST(message2, gives_an_outer_multipart_whose_boundary_an_inner_one_reuses_a_boundary_of_its_own)
{
    // Such a mail can be read and written back unchanged; the new boundary appears only once an
    // insertion makes the parts be written anew.
    const std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                             "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n" +
                             plain_head +
                             "one\r\n--b--\r\n--b\r\nContent-Type: image/png\r\n\r\npng\r\n--b--\r\n";
    parsed_mail mail(text);
    mail.message.find_parts("text/plain", false)[0]->insert_body(0, "banner ");
    parsed_mail again(mail.message.to_text());
    EXPECT_EQ("multipart/mixed(multipart/alternative(text/plain) image/png)", shape(again.message));
    // The outer boundary is the one that changes. The inner multipart keeps b, so its delimiters
    // can no longer be taken for the outer one's.
    EXPECT_NE("b", again.message.boundary());
    EXPECT_EQ("b", again.message.parts()[0]->boundary());
    EXPECT_EQ("banner one", again.message.find_parts("text/plain", false)[0]->body());
}

TEST(message2, reads_header_words_and_unfolds_headers)
{
    parsed_mail mail(addin_test::sample("encoded_headers.eml"));
    // Header names are matched without regard to case. In the expected texts an e after \x00e9 is
    // written \x65, because a hexadecimal escape takes in every hexadecimal digit that follows.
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
        ASSERT_TRUE(mail.message.find_header(c.header, value)) << c.header;
        EXPECT_EQ(c.value, value.value()) << c.header;
    }
    unstructured none;
    EXPECT_FALSE(mail.message.find_header("Newsgroups", none));
    EXPECT_FALSE(mail.message.has_header("Newsgroups"));

    // Blanks between two encoded words are dropped, and "_" inside one is a blank: "a" and "_b"
    // give "a b". Blanks next to plain text stay, as around the x. An unknown encoding letter
    // leaves the word as it was, and a raw byte such as 0xE9 is read as the character of that
    // number.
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
    // A wrong hexadecimal digit raises an error that names the character, Z being 0x5A. An unknown
    // encoding above is merely kept.
    unstructured broken;
    EXPECT_EQ("Invalid Codeword 0x5A", test_support::message_of([&] { broken.parse("=?utf-8?Q?=ZZ?="); }));

    // Headers may end their lines with LF, CRLF, CR or LF CR. The last pair must count as one
    // break, since a second one would be an empty line and end the headers before X-Smile. A fold
    // and its blanks become a single blank, as does a tab, while the body keeps its line ends.
    parsed_mail folded("Subject: a\n\tb\r\n  c\rX-Tab:\tone\ttwo\n\rX-Smile: :-)\r\n\r\nline1\n\nline2\r\r");
    const std::vector<message2::header> headers = folded.message.headers();
    ASSERT_EQ(3u, headers.size());
    EXPECT_EQ("a b c", headers[0].value);
    EXPECT_EQ("one two", headers[1].value);
    EXPECT_EQ(":-)", headers[2].value);
    EXPECT_EQ("line1\n\nline2\r\r", folded.message.body());
}

TEST(message2, writes_a_header_value_as_ascii_or_as_the_shorter_encoded_word)
{
    // The shorter of Q and B wins, and Q wins a tie. "Café au lait" takes 14 characters in Q and
    // 16 in B. "Grüße" takes 9 in Q and 8 in B. "Le café" in UTF-8 takes 12 in both. Blanks become
    // "_", so a real "_" is escaped as =5F, and "?" as =3F because it separates the fields of the
    // word.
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
        {L"a\r\nb", "utf-8", "=?utf-8?Q?a=0D=0Ab?="},           // never a line break
    };
    for (const auto& c : cases) {
        unstructured value(c.value);
        value.set_charset(c.charset);
        EXPECT_EQ(c.written, value.to_string()) << c.written;
        unstructured read;
        // Whatever form was chosen must read back as the same text.
        read.parse(value.to_string());
        EXPECT_EQ(c.value, read.value()) << c.written;
    }
    // No charset was set, and the default has no euro sign. It is an error, not a silent
    // replacement.
    unstructured euro(L"\x20ac");
    EXPECT_THROW(euro.to_string(), replay::unicode::unmappable_character);

    // Parameters are written in the order they were set. A quote inside a value can't stand bare
    // between quotes, so a"b becomes an encoded word: YSJi is 4 characters, a=22b would be 5.
    parametized type(L"text/plain");
    type.set_param("charset", L"utf-8");
    type.set_param("name", L"r\x00e9sum\x00e9.txt");
    type.set_param("x", L"a\"b");
    EXPECT_EQ("text/plain; charset=\"utf-8\"; name=\"=?iso-8859-1?Q?r=E9sum=E9.txt?=\"; "
              "x=\"=?iso-8859-1?B?YSJi?=\"",
              type.to_string());
    parametized read;
    read.parse(type.to_string());
    std::wstring quote;
    ASSERT_TRUE(read.get_param("x", quote));
    EXPECT_EQ(L"a\"b", quote);
}

TEST(message2, reads_parameters_through_quotes_escapes_encoded_words_and_sections)
{
    parametized type;
    // The separators hide in every way a parameter allows: in quotes, behind a backslash and as a
    // second "=". title comes both in sections and plain.
    type.parse("Application/Octet-Stream ; name=\"a;b=c.txt\"; x=\"=?utf-8?Q?=C3=A9?=\"; flag; y=a\\;b; "
               "a=b=c; t=\" kept \" ; u = trimmed ;"
               "title*0*=utf-8''%E2%82%AC%20; title*1=\"and more\"; title=plain; f*=iso-8859-1'de'%FCber");
    // The value keeps its case; only names are compared without regard to it.
    EXPECT_EQ(L"Application/Octet-Stream", type.value());
    // The sections of title join in order: %E2%82%AC%20 is the euro sign and a blank, then "and
    // more" follows, and the plain title loses to them. "flag" has no "=" and is present with an
    // empty value. Quotes protect the blanks around "kept", while those around "trimmed" go.
    const struct {
        const char* name;
        bool present;
        const wchar_t* value;
    } cases[] = {
        {"NAME", true, L"a;b=c.txt"},
        {"x", true, L"\x00e9"},
        {"flag", true, L""},
        {"y", true, L"a;b"},
        {"a", true, L"b=c"},
        {"t", true, L" kept "},
        {"u", true, L"trimmed"},
        {"title", true, L"\x20ac and more"},
        {"f", true, L"\x00fc\x62\x65r"},
    };
    for (const auto& c : cases) {
        std::wstring value;
        EXPECT_EQ(c.present, type.get_param(c.name, value)) << c.name;
        if (c.present) {
            EXPECT_EQ(c.value, value) << c.name;
        }
    }
    // The three title entries make one parameter, named without its section marks and placed where
    // the first one stood: index 7, between u and f.
    ASSERT_EQ(9u, type.params().size());
    EXPECT_EQ("title", type.params()[7].first);

    // Replaces the value that is already there, and reading it as "X" finds the same parameter.
    type.set_param_utf8("x", "\xc3\xa8");
    std::string utf8;
    ASSERT_TRUE(type.get_param_utf8("X", utf8));
    EXPECT_EQ("\xc3\xa8", utf8);
    type.remove_param("name");
    std::wstring removed;
    EXPECT_FALSE(type.get_param("name", removed));

    using tokens = std::vector<std::string>;
    const auto tokenize = message2::header_type::tokenize_header_value;
    // The empty piece between two separators is kept, the one after the last separator is dropped,
    // and blanks around a piece are trimmed.
    EXPECT_EQ((tokens{"a", "", "b"}), tokenize("a;; b;", ";", false));
    // With true a separator inside quotes does not split, and the quotes stay on the piece.
    EXPECT_EQ((tokens{"\"x;y\"", "z"}), tokenize("\"x;y\";z", ";", true));
    // An encoded word is kept whole even though its text holds the separator.
    EXPECT_EQ((tokens{"=?utf-8?Q?a;b?=", "c"}), tokenize("=?utf-8?Q?a;b?=;c", ";", false));
}

TEST(message2, names_attachments_from_their_headers_whatever_their_words)
{
    // The file name of the disposition beats the name of the content type, which serves when the
    // first is absent. A broken encoded word is left as raw text here, so a damaged name can't
    // stop the reading of a mail. An embedded message counts as an attachment without any
    // disposition, with an empty name.
    const struct {
        const char* headers;
        bool attachment;
        const wchar_t* name;
    } cases[] = {
        {"Content-Type: image/png; name=a.png\r\nContent-Disposition: attachment; filename=b.png\r\n", true,
         L"b.png"},
        {"Content-Disposition: ATTACHMENT \r\nContent-Type: image/png; name=a.png\r\n", true, L"a.png"},
        {"Content-Type: text/plain; name=\"=?utf-8?Q?=ZZ?=\"\r\nContent-Disposition: inline\r\n", false,
         L"=?utf-8?Q?=ZZ?="},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename*0*=utf-8''%C3%A9;"
         " filename*1=.txt\r\n",
         true, L"\x00e9.txt"},
        {"Content-Type: message/rfc822\r\n", true, L""},
    };
    for (const auto& c : cases) {
        parsed_mail mail(std::string(c.headers) + "\r\nbody\r\n");
        const message2::attachment info = mail.message.attachment_info();
        EXPECT_EQ(c.attachment, info.is_attachment) << c.headers;
        EXPECT_EQ(c.name, info.file_name) << c.headers;
    }
}

TEST(message2, finds_parts_breadth_first_skipping_embedded_messages_and_signed_parts_on_request)
{
    // Three text parts: one directly in the mail, one inside a signed multipart and one inside an
    // embedded message.
    parsed_mail mail("Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n" + plain_head +
                     "a\r\n--o\r\nContent-Type: multipart/signed; boundary=s\r\n\r\n--s\r\n" + plain_head +
                     "signed\r\n--s\r\nContent-Type: application/pgp-signature\r\n\r\nsig\r\n--s--\r\n--o\r\n"
                     "Content-Type: message/rfc822\r\n\r\n" +
                     plain_head + "embedded\r\n--o--\r\n");
    // The type is matched by its beginning and without regard to case, so "TEXT/" finds all three.
    EXPECT_EQ(3u, mail.message.find_parts("TEXT/", false).size());
    // With true the signed text and the embedded one are left out, and only "a" remains.
    const auto outside = mail.message.find_parts("text/", true);
    ASSERT_EQ(1u, outside.size());
    EXPECT_EQ("a", outside[0]->body());
}

TEST(message2, bounds_the_depth_the_number_of_parts_and_the_length_of_a_header)
{
    // Exactly the greatest depth allowed; 65 is refused below.
    parsed_mail deep(nested_multiparts(64));
    const message2* entity = &deep.message;
    int levels = 0;
    // Follows the first child down. The text part at the bottom has no children and is not
    // counted, so the count is that of the multiparts.
    while (!entity->parts().empty()) {
        entity = entity->parts().front().get();
        ++levels;
    }
    EXPECT_EQ(64, levels);

    std::string many = "Content-Type: multipart/mixed; boundary=p\r\n\r\n";
    // Starts at 1 because the root counts as a part too: with max_parts - 1 children the limit is
    // just reached, and one more delimiter goes over it.
    for (size_t i = 1; i < message2::max_parts; ++i) many += "--p\r\n\r\n";
    // The name alone is as long as the bound, so the header is over it with the words around it.
    const std::string long_header =
        "Content-Type: text/plain; name=\"" + std::string(message2::max_header_length, 'n') + "\"\r\n\r\nx";
    // Each added line is only 74 characters long. The bound is on the header as a whole, so
    // folding does not get around it.
    std::string folded = "To: a\r\n";
    while (folded.size() < message2::max_header_length) folded += " " + std::string(70, 'x') + ",\r\n";
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"65 levels", nested_multiparts(65), "MIME tree depth exceeded"},
        {"as many parts as allowed", many, "(no error)"},
        {"one part more", many + "--p\r\n", "MIME part count exceeded"},
        {"a header over the bound", long_header, "MIME header too long"},
        {"a folded header over the bound", folded + "\r\nx", "MIME header too long"},
    };
    for (const auto& c : cases) {
        message2 message;
        EXPECT_EQ(c.error, test_support::message_of([&] { message.from_text(c.text); })) << c.what;
    }
    // The limit has a type of its own that callers can catch; any other exception would leave this
    // block and fail the test.
    try {
        // Declared before the message, so the text is still there for as long as the message is.
        const std::string too_many = many + "--p\r\n";
        message2 message;
        message.from_text(too_many);
        FAIL() << "no error";
    } catch (const message2::parts_limit& e) {
        EXPECT_EQ("message2", e.category());
    }
}
