/*
 * Checks hex encoding and an MD5 class against known digests. Data reaches MD5 in one piece, in
 * uneven pieces or from a file, and these ways have to agree on the digest. An md5 object gathers
 * input until its digest is first asked for; after that it is closed and further input changes
 * nothing.
 */
#include "replay/coding/hex.h"
#include "replay/coding/md5.h"
#include "replay/unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/child_process.h"

using replay::coding::md5;

namespace {

// `data` is a std::string because its length counts: all_bytes starts with a zero byte, which
// would end a plain C string.
struct known_digest {
    std::string data;
    const char* hex;
};

std::string repeated(char c, size_t n)
{
    return std::string(n, c);
}

std::string all_bytes(size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(i & 0xff);
    return s;
}

const char* const empty_digest = "d41d8cd98f00b204e9800998ecf8427e";

std::string ansi(const std::wstring& path)
{
    return replay::unicode::to_multibyte(path, CP_ACP, true);
}

} // namespace

TEST(hex, two_lower_case_digits_per_byte)
{
    // The length 2 is needed: without it the string would end at the zero byte and be empty.
    EXPECT_EQ("00ff", replay::coding::to_hex(std::string("\x00\xff", 2)));
    EXPECT_EQ("", replay::coding::to_hex(std::string()));
    EXPECT_EQ("0123456789abcdef", replay::coding::to_hex(std::string("\x01\x23\x45\x67\x89\xab\xcd\xef")));

    std::string out = "old";
    replay::coding::hex_encode_into(std::string("\x10\x0a"), out);
    EXPECT_EQ("100a", out);
    replay::coding::hex_encode_append(std::string("\x7f"), out);
    EXPECT_EQ("100a7f", out);
}

TEST(md5, rfc1321_test_suite_and_block_boundaries)
{
    // 55 bytes plus one padding byte plus the 8-byte length fill one 64-byte block exactly; from
    // 56 on a second block is needed.
    const known_digest cases[] = {
        // RFC 1321, appendix A.5
        {"", empty_digest},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding limit (56) and the block size (64).
        {repeated('a', 55), "ef1772b6dff9a122358552954ad0df65"},
        {repeated('a', 56), "3b0c8ac703f828b04c6c197006d17218"},
        {repeated('a', 63), "b06521f39153d618550606be297466d5"},
        {repeated('a', 64), "014842d480b571495a4a0363793f7367"},
        {repeated('a', 65), "c743a45e0d2e6a95cb859adae0248435"},
        {repeated('a', 1000000), "7707d6ae4e027c70eea2a935c2296f21"},
        {all_bytes(10240), "c3cd26e07e555c0116db237fbc06d99c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hex, md5(c.data).hex_digest()) << "length " << c.data.size();

        // Fed in uneven pieces, the result is the same.
        md5 pieces;
        // `at` moves by the old step before the new one is worked out: 1, 4, 13, 40, 24, 73 and so
        // on. The + 1 keeps a step from being 0, which would loop forever. Empty data gets no
        // update at all.
        for (size_t at = 0, step = 1; at < c.data.size(); at += step, step = step * 3 % 97 + 1)
            pieces.update(c.data.substr(at, step));
        EXPECT_EQ(c.hex, pieces.hex_digest()) << "length " << c.data.size() << " in pieces";
    }
}

TEST(md5, digest_is_the_raw_form_and_finalising_happens_once)
{
    md5 m("abc");
    const std::string raw = m.digest();
    ASSERT_EQ(16u, raw.size());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", replay::coding::to_hex(raw));
    EXPECT_EQ(raw, m.digest());
    m.finalize();
    m.update("more"); // too late: the digest is closed
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", m.hex_digest());
}

TEST(md5_file, digests_the_file_bytes_and_a_missing_file_as_no_bytes)
{
    test_support::temp_folder folder;
    const std::string content = all_bytes(10240) + repeated('z', 9000); // more than two read pieces
    const std::wstring path = folder.file(L"settings.bin");
    {
        // Binary mode, or each 0x0A in the content would be written as two bytes on Windows. The
        // inner block closes the stream, so the bytes are in the file before it is read.
        std::ofstream out(ansi(path), std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    EXPECT_EQ(md5(content).hex_digest(), replay::coding::md5_file(ansi(path)).hex_digest());

    const std::wstring empty = folder.file(L"empty.bin");
    {
        std::ofstream out(ansi(empty), std::ios::binary);
    }
    EXPECT_EQ(empty_digest, replay::coding::md5_file(ansi(empty)).hex_digest());

    // A missing file raises no error; from the digest alone a caller cannot tell it from an empty
    // one.
    EXPECT_EQ(empty_digest, replay::coding::md5_file(ansi(folder.file(L"missing.bin"))).hex_digest());
    EXPECT_EQ(md5().digest(), replay::coding::md5_file(ansi(folder.file(L"missing.bin"))).digest());
}
