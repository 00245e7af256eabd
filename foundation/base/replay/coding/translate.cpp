/*
 * Converts between bytes and base64, uuencoded, hexadecimal and quoted-printable text. Decoding of
 * the first three runs through one bit decoder, steered by a table that maps a character to its
 * value, to pad or to invalid. The base64 encoders share encode_bits(). The two writers take their
 * input in pieces and hold back what the next piece may affect, so finish() must follow the last
 * write().
 */
#include "replay/coding/translate.h"

#include <algorithm>

#include "replay/coding/hex.h"

namespace replay {
namespace coding {
namespace translate {
namespace {

const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char upper_hex_digits[] = "0123456789ABCDEF";

table make_table(const char* alphabet)
{
    table result;
    result.fill(invalid);
    for (unsigned char value = 0; alphabet[value]; ++value)
        result[static_cast<unsigned char>(alphabet[value])] = value;
    return result;
}

table make_uuencode_table()
{
    table result;
    result.fill(invalid);
    for (unsigned byte = 32; byte < 96; ++byte) result[byte] = static_cast<unsigned char>(byte - 32);
    result['`'] = 0;
    return result;
}

table make_hex_table()
{
    table result = make_table("0123456789ABCDEF");
    for (unsigned char value = 10; value < 16; ++value) result['a' + value - 10] = value;
    return result;
}

// Stricter than quoted_printable_writer::put(): '"', '?' and '_' are escaped here but pass there
// as they are.
bool quoted_needs_escape(unsigned char byte)
{
    return byte < 32 || byte == '=' || byte >= 127 || byte == '"' || byte == '?' || byte == '_';
}

} // namespace

invalid_codeword::invalid_codeword(unsigned char byte)
    : generic(util::string_printf("Invalid Codeword 0x%.2X", static_cast<unsigned>(byte)))
{
    append_category("invalid_codeword");
}

const table& base64_table()
{
    static const table result = [] {
        table base64 = make_table(base64_alphabet);
        base64['='] = pad;
        return base64;
    }();
    return result;
}

const table& uuencode_table()
{
    static const table result = make_uuencode_table();
    return result;
}

const table& hex_table()
{
    static const table result = make_hex_table();
    return result;
}

void encode_bits(std::string_view bytes, const char* alphabet, unsigned bits, std::string& out)
{
    const unsigned mask = (1u << bits) - 1;
    out.reserve(out.size() + (bytes.size() * 8 + bits - 1) / bits);
    unsigned buffer = 0;
    unsigned held = 0;
    for (char c : bytes) {
        // Bits already written stay above `held` until they shift out; the mask hides them. In
        // base64, 'M' (0x4D) gives 010011, which is 'T', and leaves 01 held.
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= bits) {
            held -= bits;
            out.push_back(alphabet[(buffer >> held) & mask]);
        }
    }
    // The leftover bits are filled with zeros on the right: 01 becomes 010000, which is 'Q', so
    // 'M' gives "TQ" before padding.
    if (held) out.push_back(alphabet[(buffer << (bits - held)) & mask]);
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    encode_bits(bytes, base64_alphabet, 6, out);
    while (out.size() % 4) out.push_back('=');
    return out;
}

std::string hex_encode(std::string_view bytes)
{
    return to_hex(bytes.data(), bytes.size());
}

void quoted_escape_append(std::string_view bytes, std::string& out)
{
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (quoted_needs_escape(byte)) {
            out.push_back('=');
            out.push_back(upper_hex_digits[byte >> 4]);
            out.push_back(upper_hex_digits[byte & 0x0f]);
        } else {
            out.push_back(c);
        }
    }
}

std::string quoted_escape(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    quoted_escape_append(bytes, out);
    return out;
}

// buffer_ and held_ are members, so a group split between two calls on the same decoder decodes as
// if it came whole.
void bit_decoder::decode(std::string_view text, std::string& out)
{
    const table& alphabet = *alphabet_;
    out.reserve(out.size() + text.size() * bits_ / 8);
    for (char c : text) {
        const unsigned char value = alphabet[static_cast<unsigned char>(c)];
        if (value == pad) {
            // Padding drops the zero fill left from the last group: "TQ" yields 'M' and leaves 4
            // bits held. Text after the pad starts afresh.
            held_ = 0;
            continue;
        }
        if (value == invalid) {
            // Outside strict mode, characters that are not in the alphabet are skipped.
            if (strict_) throw invalid_codeword(static_cast<unsigned char>(c));
            continue;
        }
        buffer_ = (buffer_ << bits_) | value;
        held_ += bits_;
        if (held_ >= 8) {
            held_ -= 8;
            out.push_back(static_cast<char>((buffer_ >> held_) & 0xff));
        }
    }
}

void decode(std::string_view text, const table& alphabet, unsigned bits, bool strict, std::string& out)
{
    bit_decoder(alphabet, bits, strict).decode(text, out);
}

void base64_writer::write(std::string_view bytes)
{
    // An earlier rest comes first; it is topped up to a full line of 57 bytes, which encode to 76
    // characters.
    if (!pending_.empty()) {
        const size_t taken = std::min(bytes.size(), 57 - pending_.size());
        pending_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (pending_.size() < 57) return;
        line(pending_);
        pending_.clear();
    }
    for (; bytes.size() >= 57; bytes.remove_prefix(57)) line(bytes.substr(0, 57));
    pending_.assign(bytes);
}

void base64_writer::finish()
{
    if (!pending_.empty()) line(pending_);
    pending_.clear();
}

void base64_writer::line(std::string_view bytes)
{
    // The break goes before a line rather than after it, so the output does not end with one.
    if (!first_) out_.append("\r\n");
    first_ = false;
    encode_bits(bytes, base64_alphabet, 6, out_);
    // 57 bytes need none; a single byte takes two signs, and two bytes take one.
    out_.append((3 - bytes.size() % 3) % 3, '=');
}

void base64_decode(std::string_view text, std::string& out)
{
    decode(text, base64_table(), 6, false, out);
}

void uudecode(std::string_view text, std::string& out)
{
    decode(text, uuencode_table(), 6, true, out);
}

void hex_decode(std::string_view text, std::string& out)
{
    decode(text, hex_table(), 4, true, out);
}

void quoted_printable_writer::write(std::string_view bytes)
{
    for (char c : bytes) {
        // A carriage return waits for the next character, which may come in the next call: with a
        // line feed it is a line break, alone it is written as =0D.
        if (cr_) {
            cr_ = false;
            if (c == '\n') {
                // A blank just before the break is written as =20, so it does not stand bare at
                // the line's end.
                flush_blank(true);
                out_.append("\r\n");
                line_ = 0;
                continue;
            }
            flush_blank(false);
            escaped('\r');
        }
        if (c == '\r') {
            cr_ = true;
        } else {
            put(c);
        }
    }
}

void quoted_printable_writer::finish()
{
    if (cr_) {
        // The held blank came before the carriage return, so it is written first.
        flush_blank(false);
        escaped('\r');
        cr_ = false;
    }
    flush_blank(true);
}

void quoted_printable_writer::put(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // A blank waits: it is escaped only when a break or the end follows it.
    flush_blank(false);
    if (c == ' ') {
        blank_ = c;
    } else if (byte < 32 || byte == '=' || byte >= 127 || (c == '-' && line_ == 0)) {
        escaped(byte);
    } else {
        piece(&c, 1);
    }
}

void quoted_printable_writer::escaped(unsigned char byte)
{
    const char text[3] = {'=', upper_hex_digits[byte >> 4], upper_hex_digits[byte & 0x0f]};
    piece(text, 3);
}

void quoted_printable_writer::piece(const char* text, size_t size)
{
    // A line keeps to 75 characters so that the '=' of a soft break makes 76. At 73, a
    // three-character escape would reach 76, so it moves whole to the next line.
    if (line_ + size > 75) {
        out_.append("=\r\n");
        line_ = 0;
    }
    out_.append(text, size);
    line_ += size;
}

void quoted_printable_writer::flush_blank(bool escape)
{
    if (!blank_) return;
    const char blank = blank_;
    blank_ = 0;
    if (escape)
        escaped(static_cast<unsigned char>(blank));
    else
        piece(&blank, 1);
}

void quoted_unescape(std::string_view text, bool strict, std::string& out)
{
    const table& digits = hex_table();
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // With fewer than two characters after it, '=' cannot start an escape and is copied as it
        // is, even in strict mode.
        if (text[i] != '=' || i + 2 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const unsigned char high = digits[static_cast<unsigned char>(text[i + 1])];
        const unsigned char low = digits[static_cast<unsigned char>(text[i + 2])];
        if (high == invalid || low == invalid) {
            if (strict) {
                throw invalid_codeword(
                    static_cast<unsigned char>(high == invalid ? text[i + 1] : text[i + 2]));
            }
            // Just the '=' is consumed; the characters after it are looked at again, so "==41"
            // gives "=A".
            out.push_back('=');
            continue;
        }
        out.push_back(static_cast<char>((high << 4) | low));
        i += 2;
    }
}

} // namespace translate
} // namespace coding
} // namespace replay
