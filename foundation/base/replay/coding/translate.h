#pragma once
// Byte codecs of mail text: base64, hexadecimal, the quoted-printable escaping and the
// uuencode alphabet. Everything works on narrow strings of bytes; decoders append to
// their output.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "replay/exception.h"

namespace replay {
namespace coding {
namespace translate {

class generic : public replay::exception {
public:
    explicit generic(const std::string& message) : replay::exception(message)
    {
        append_category("translate");
    }
};

// A strict decoder met a byte outside its alphabet: "Invalid Codeword 0x%.2X".
class invalid_codeword : public generic {
public:
    explicit invalid_codeword(unsigned char byte);
};

// One entry per byte value: the value of the character, or one of these marks.
constexpr unsigned char invalid = 0xff;
// Ends a group of characters: the bits held are dropped, so text after a padding character
// starts on a byte of its own (base64 pieces joined after their "=").
constexpr unsigned char pad = 0xfe;
using table = std::array<unsigned char, 256>;

const table& base64_table();   // 6 bits; "=" pads
const table& uuencode_table(); // 6 bits; 32..95 and the backtick as 0
const table& hex_table();      // 4 bits; both cases

// Reads the bytes as a bit stream, most significant bit first; each group of `bits` bits
// gives one character of `alphabet`, a last incomplete group is filled with zero bits.
void encode_bits(std::string_view bytes, const char* alphabet, unsigned bits, std::string& out);

std::string base64_encode(std::string_view bytes); // "=" appended up to a multiple of 4
std::string hex_encode(std::string_view bytes);    // lower case
// Bytes 0-31, "=", 127 and from 128 on, the double quote, "?" and "_" as "=" and two
// upper-case hexadecimal digits; every other byte (blanks too) as it is.
std::string quoted_escape(std::string_view bytes);
void quoted_escape_append(std::string_view bytes, std::string& out);

// Each valid character adds `bits` bits, a byte is emitted whenever 8 are collected and
// bits left at the end (or at a padding character) are dropped. An invalid byte throws when
// strict, else is skipped.
void decode(std::string_view text, const table& alphabet, unsigned bits, bool strict, std::string& out);

// The same over a text given in pieces: the bits held carry over from one piece to the next.
class bit_decoder {
public:
    bit_decoder(const table& alphabet, unsigned bits, bool strict)
        : alphabet_(&alphabet), bits_(bits), strict_(strict)
    {}
    void decode(std::string_view text, std::string& out);

private:
    const table* alphabet_;
    unsigned bits_;
    bool strict_;
    unsigned buffer_ = 0;
    unsigned held_ = 0;
};

// Bytes given in pieces written as base64 lines of 76 characters joined by CR LF; finish()
// writes the last, shorter line (no break after it).
class base64_writer {
public:
    explicit base64_writer(std::string& out) : out_(out) {}
    void write(std::string_view bytes);
    void finish();

private:
    void line(std::string_view bytes);

    std::string& out_;
    std::string pending_;
    bool first_ = true;
};

// Bytes given in pieces written as a quoted-printable body (RFC 2045): each CR LF pair is a
// line break; other controls (tab included), "=", bytes from 127 on, a blank before a break or
// at the end and a "-" that starts a line (never a boundary) are escaped; soft breaks keep
// lines within 76 characters. finish() ends what is pending.
class quoted_printable_writer {
public:
    explicit quoted_printable_writer(std::string& out) : out_(out) {}
    void write(std::string_view bytes);
    void finish();

private:
    void put(char c);
    void escaped(unsigned char byte);
    void piece(const char* text, size_t size);
    void flush_blank(bool escape);

    std::string& out_;
    size_t line_ = 0;
    bool cr_ = false;
    char blank_ = 0;
};

void base64_decode(std::string_view text, std::string& out); // lenient
void uudecode(std::string_view text, std::string& out);      // strict
void hex_decode(std::string_view text, std::string& out);    // strict

// "=" and two hexadecimal characters become that byte; a "=" with fewer than two
// characters after it is copied. Other characters after "=" throw when strict; lenient,
// the "=" is copied and decoding goes on with the next character.
void quoted_unescape(std::string_view text, bool strict, std::string& out);

} // namespace translate
} // namespace coding
} // namespace replay
