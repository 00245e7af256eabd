// The byte codecs of mail text: one table of encodings and decodings, the strict
// decoders' errors, and round trips over every byte value.
#include "replay/coding/translate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/exception_message.h"

namespace translate = replay::coding::translate;

namespace {

// Gives the decoder an empty output, so the result holds its bytes alone although decoders append.
// An exception passes through to the caller, which the failure cases rely on.
std::string decoded(void (*decoder)(std::string_view, std::string&), const std::string& text)
{
    std::string out = "";
    decoder(text, out);
    return out;
}

std::string unescaped(const std::string& text, bool strict)
{
    std::string out;
    translate::quoted_unescape(text, strict, out);
    return out;
}

// The counter is an int because an 8-bit one would wrap before reaching 256. The string includes a
// zero byte, so its length must come from size().
std::string all_bytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

} // namespace

TEST(translate, encodes_and_decodes_the_table_of_cases)
{
    // Expected strings with a zero byte need an explicit length. For example, "!`!`" stands for
    // the 6-bit values 1, 0, 1, 0, whose 24 bits regroup into the bytes 04 00 40. In the lenient
    // case "==41" the first = starts no valid escape and is kept, then =41 becomes A.
    const struct {
        const char* what;
        std::function<std::string()> result;
        std::string expected;
    } cases[] = {
        {"base64 of one byte", [] { return translate::base64_encode("a"); }, "YQ=="},
        {"base64 of two bytes", [] { return translate::base64_encode("ab"); }, "YWI="},
        {"base64 of three bytes", [] { return translate::base64_encode("abc"); }, "YWJj"},
        {"base64 of nothing", [] { return translate::base64_encode(""); }, ""},
        {"base64 of high bytes", [] { return translate::base64_encode("\xff\xfe\x80"); }, "//6A"},
        {"hex, lower case", [] { return translate::hex_encode("\x01\xab\xff"); }, "01abff"},
        {"quoted escape", [] { return translate::quoted_escape("a=b?_ c"); }, "a=3Db=3F=5F c"},
        {"quoted escape of controls, quote, DEL, high bytes",
         [] { return translate::quoted_escape(std::string("\t\r\n\"\x7f\xe9 ~", 8)); },
         "=09=0D=0A=22=7F=E9 ~"},
        {"base64 decode across CR LF", [] { return decoded(translate::base64_decode, "YWJj\r\nZGVm"); },
         "abcdef"},
        {"base64 decode skips padding and foreign characters",
         [] { return decoded(translate::base64_decode, "Y Q=\t=*"); }, "a"},
        {"base64 pieces joined after their padding",
         [] { return decoded(translate::base64_decode, "YQ==YWI=\r\nYWJj"); }, "aababc"},
        {"uudecode of the alphabet's ends", [] { return decoded(translate::uudecode, "!`!`"); },
         std::string("\x04\x00\x40", 3)},
        {"hex decode, both cases", [] { return decoded(translate::hex_decode, "4a4B"); }, "JK"},
        {"quoted decode", [] { return unescaped("a=3Db=E9", true); }, "a=b\xe9"},
        {"quoted decode keeps a = before a single last character", [] { return unescaped("x=4", true); },
         "x=4"},
        {"quoted decode keeps a last =", [] { return unescaped("x=", true); }, "x="},
        {"lenient quoted decode keeps =ZZ", [] { return unescaped("=ZZ", false); }, "=ZZ"},
        {"lenient quoted decode goes on after a bad =", [] { return unescaped("==41", false); }, "=A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.result()) << c.what;
}

TEST(translate, strict_decoders_name_the_first_invalid_byte)
{
    // The message must name the offending byte itself, not the start of its escape: in =4Z the 4
    // is a valid digit, so Z (0x5A) is reported. The =ZZ input is the one the lenient decoder
    // keeps as text in the table above.
    const struct {
        const char* what;
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {"uudecode of a lower-case letter", [] { decoded(translate::uudecode, "a"); },
         "Invalid Codeword 0x61"},
        {"uudecode of a character above the backtick", [] { decoded(translate::uudecode, "!!~"); },
         "Invalid Codeword 0x7E"},
        {"hex decode of a blank", [] { decoded(translate::hex_decode, "4 a"); }, "Invalid Codeword 0x20"},
        {"strict quoted decode of =ZZ", [] { unescaped("=ZZ", true); }, "Invalid Codeword 0x5A"},
        {"strict quoted decode of =4Z", [] { unescaped("=4Z", true); }, "Invalid Codeword 0x5A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, test_support::message_of(c.action)) << c.what;

    // The message alone does not show the exception's type, so this catches the specific class and
    // checks its category. FAIL covers a decoder that returns normally.
    try {
        decoded(translate::uudecode, "a");
        FAIL() << "no error";
    } catch (const translate::invalid_codeword& e) {
        EXPECT_EQ("translate.invalid_codeword", e.category());
    }
}

TEST(translate, every_byte_survives_each_round_trip)
{
    const std::string bytes = all_bytes();
    // Lengths 0 to 4 leave every possible remainder after groups of three bytes, so no padding, ==
    // and = all occur. Starting at 250 uses bytes with the high bit set and stays within the 256.
    for (size_t length = 0; length <= 4; ++length) {
        const std::string some = bytes.substr(250, length);
        EXPECT_EQ(some, decoded(translate::base64_decode, translate::base64_encode(some))) << length;
    }
    EXPECT_EQ(bytes, decoded(translate::base64_decode, translate::base64_encode(bytes)));
    EXPECT_EQ(bytes, decoded(translate::hex_decode, translate::hex_encode(bytes)));
    EXPECT_EQ(bytes, unescaped(translate::quoted_escape(bytes), true));

    // The uuencode alphabet with the backtick for zero, as encoders write it.
    std::string uuencoded;
    // The alphabet is indexed by the 6-bit value, so the order of its 64 characters matters.
    translate::encode_bits(bytes, "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", 6,
                           uuencoded);
    // 256 bytes are 2048 bits, which 6 does not divide: 341 characters carry 2046 and one more
    // carries the last 2 plus fill. Only the first 256 decoded bytes are compared, so output made
    // from fill bits does not count.
    EXPECT_EQ(bytes, decoded(translate::uudecode, uuencoded).substr(0, bytes.size()));
}

TEST(translate, decoders_append_to_what_the_output_holds)
{
    // Both calls share one buffer. A decoder that cleared its output would lose "head:" or the a
    // from the first call.
    std::string out = "head:";
    translate::base64_decode("YQ==", out);
    translate::quoted_unescape("=41", false, out);
    EXPECT_EQ("head:aA", out);
}

TEST(translate, writes_bodies_given_in_pieces_as_base64_and_quoted_printable_lines)
{
    // The generic inner lambda drives either writer type through the same calls. finish() must
    // follow the last piece, because only then is it known that an incomplete base64 group or a
    // trailing CR has nothing after it.
    const auto written = [](bool base64, const std::vector<std::string>& pieces) {
        std::string out;
        const auto write = [&](auto& writer) {
            for (const std::string& piece : pieces) writer.write(piece);
            writer.finish();
        };
        if (base64) {
            translate::base64_writer writer(out);
            write(writer);
        } else {
            translate::quoted_printable_writer writer(out);
            write(writer);
        }
        return out;
    };
    const std::string bytes = all_bytes();
    const std::string whole = translate::base64_encode(bytes);
    std::string lines;
    // Breaks go between lines, with none after the last. The 256 bytes encode to 344 characters,
    // giving four lines of 76 and one of 40.
    for (size_t at = 0; at < whole.size(); at += 76) lines += (at ? "\r\n" : "") + whole.substr(at, 76);
    // The pieces hold 1, 100 and 155 bytes, so both cuts fall inside a three-byte group. Encoding
    // each piece separately would put padding in the middle of the text.
    EXPECT_EQ(lines, written(true, {bytes.substr(0, 1), bytes.substr(1, 100), bytes.substr(101)}));
    EXPECT_EQ("", written(true, {}));

    // Only the last blank of a line needs escaping, so "c  " becomes "c =20". Likewise only a dash
    // at the start of a line is escaped, which keeps body text from looking like a MIME boundary.
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::string expected;
    } cases[] = {
        {"a CR LF pair split between pieces is a break", {"a\r", "\nb"}, "a\r\nb"},
        {"lone line feeds and carriage returns are bytes", {"a\nb\rc\r"}, "a=0Ab=0Dc=0D"},
        {"blanks before a break or at the end are escaped", {"a \r\nb\t\r\nc  "}, "a=20\r\nb=09\r\nc =20"},
        {"a line that starts with a dash", {"--b\r\n-x-"}, "=2D-b\r\n=2Dx-"},
        {"what quoted-printable needs escaped, the rest as it is",
         {"2+2=4 \"?_\xe9\x7f"},
         "2+2=3D4 \"?_=E9=7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, written(false, c.pieces)) << c.what;

    // The input has no breaks and needs 100 + 60 * 3 = 280 columns, so the writer has to fold it.
    // After a full line of 75 x and its =, the next has 25 x and room for at most 16 escapes: 73
    // columns plus the =.
    const std::string long_line = written(false, {std::string(100, 'x') + std::string(60, '\xe9')});
    size_t start = 0;
    // This local hides the helper function of the same name for the rest of the test.
    std::string decoded;
    // On the last line find returns npos and end becomes the text's size. The step then moves
    // start past the size, which ends the loop.
    for (size_t end = long_line.find("\r\n"); start < long_line.size();
         start = end + 2, end = long_line.find("\r\n", start)) {
        if (end == std::string::npos) end = long_line.size();
        const std::string line = long_line.substr(start, end - start);
        EXPECT_LE(line.size(), 76u) << line;
        const bool soft = end < long_line.size();
        // Checked both ways: a folded line must end in = and the last one must not. An escape ends
        // in a hex digit, so a final = can only be the fold mark.
        EXPECT_EQ(soft, !line.empty() && line.back() == '=') << line;
        // The fold mark is removed first because quoted_unescape keeps a last = as text. Each line
        // is decoded by itself, so an escape split across a fold would show up as a mismatch
        // below.
        translate::quoted_unescape(soft ? line.substr(0, line.size() - 1) : line, true, decoded);
    }
    EXPECT_EQ(std::string(100, 'x') + std::string(60, '\xe9'), decoded);
}
