// The byte codecs of mail text: one table of encodings and decodings, the strict
// decoders' errors, and round trips over every byte value.
#include "replay/coding/translate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/exception_message.h"

namespace translate = replay::coding::translate;

namespace {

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

std::string all_bytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

} // namespace

TEST(translate, encodes_and_decodes_the_table_of_cases)
{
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
    for (size_t length = 0; length <= 4; ++length) {
        const std::string some = bytes.substr(250, length);
        EXPECT_EQ(some, decoded(translate::base64_decode, translate::base64_encode(some))) << length;
    }
    EXPECT_EQ(bytes, decoded(translate::base64_decode, translate::base64_encode(bytes)));
    EXPECT_EQ(bytes, decoded(translate::hex_decode, translate::hex_encode(bytes)));
    EXPECT_EQ(bytes, unescaped(translate::quoted_escape(bytes), true));

    // The uuencode alphabet with the backtick for zero, as encoders write it.
    std::string uuencoded;
    translate::encode_bits(bytes, "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", 6,
                           uuencoded);
    EXPECT_EQ(bytes, decoded(translate::uudecode, uuencoded).substr(0, bytes.size()));
}

TEST(translate, decoders_append_to_what_the_output_holds)
{
    std::string out = "head:";
    translate::base64_decode("YQ==", out);
    translate::quoted_unescape("=41", false, out);
    EXPECT_EQ("head:aA", out);
}
