/*
 * Computes MD5 incrementally: update() feeds whole 64-byte blocks to transform() and keeps the
 * rest in buffer_, and the digest calls pad the last block through finalize(). bit_count_ gives
 * both the message length and the fill of buffer_, so there is no separate counter. A second
 * finalize() does nothing, which lets digest() and hex_digest() be called repeatedly with the same
 * result.
 */
#include "replay/coding/md5.h"

#include <windows.h>

#include <cstring>

#include "replay/coding/hex.h"
#include "util/file_handle.h"

namespace replay {
namespace coding {
namespace {

// floor(abs(sin(i + 1)) * 2^32)
const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const unsigned shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotate_left(uint32_t x, unsigned n)
{
    // `n` must lie between 1 and 31, as a shift by 32 is undefined; the table's amounts run from 4
    // to 23.
    return (x << n) | (x >> (32 - n));
}

} // namespace

md5::md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

md5::md5(const std::string& data) : md5()
{
    update(data);
}

void md5::update(const std::string& data)
{
    update(data.data(), data.size());
}

void md5::update(const void* data, size_t size)
{
    if (finalized_) return;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // Bytes waiting in buffer_, taken before the count grows: after 70 bytes the count is 560
    // bits, and 70 & 63 leaves 6.
    size_t used = static_cast<size_t>((bit_count_ >> 3) & 63);
    bit_count_ += static_cast<uint64_t>(size) << 3;
    if (used) {
        const size_t fill = 64 - used;
        if (size < fill) {
            std::memcpy(buffer_ + used, in, size);
            return;
        }
        std::memcpy(buffer_ + used, in, fill);
        transform(buffer_);
        in += fill;
        size -= fill;
    }
    for (; size >= 64; in += 64, size -= 64) transform(in);
    if (size) std::memcpy(buffer_, in, size);
}

void md5::finalize()
{
    if (finalized_) return;
    // Saved first, because the padding goes through update() and would be counted too.
    const uint64_t bits = bit_count_;
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
    const size_t used = static_cast<size_t>((bits >> 3) & 63);
    // Fills up to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes held it adds 53; with
    // 56 held the length no longer fits, so it adds 64 and spills into another block. At least one
    // byte is added, for the 0x80 marker.
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    static const unsigned char pad[64] = {0x80};
    update(pad, padding);
    update(tail, 8);
    // Set last, since update() ignores its input once this is true.
    finalized_ = true;
}

std::string md5::digest()
{
    finalize();
    std::string out(16, '\0');
    // Each word goes out low byte first, whatever the machine's byte order.
    for (int word = 0; word < 4; ++word)
        for (int byte = 0; byte < 4; ++byte)
            out[word * 4 + byte] = static_cast<char>(state_[word] >> (8 * byte));
    return out;
}

std::string md5::hex_digest()
{
    return to_hex(digest());
}

void md5::transform(const unsigned char block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned round = i / 16;
        uint32_t f;
        unsigned k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // A round visits all 16 words in its own order: this one starts at i = 16 with (80 +
            // 1) % 16 = 1, then takes 6 and 11.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t rotated = rotate_left(a + f + sines[i] + x[k], shifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // Adding to the old state chains this block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

md5 md5_file(const std::string& path)
{
    md5 digest;
    util::file_handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return digest;
    char piece[8192];
    DWORD got = 0;
    while (ReadFile(file.get(), piece, sizeof(piece), &got, nullptr) && got > 0) digest.update(piece, got);
    // Returned without being finalised, so the caller may still add data before asking for the
    // digest.
    return digest;
}

} // namespace coding
} // namespace replay
