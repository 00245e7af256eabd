/*
 * The public functions share one helper that appends two digits per byte; they differ in whether
 * the result is a new string, replaces the old content or follows it.
 */
#include "replay/coding/hex.h"

namespace replay {
namespace coding {
namespace {

void append(const unsigned char* data, size_t size, std::string& out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        // 0x3f gives '3' from the high four bits, then 'f' from the low four.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
}

} // namespace

std::string to_hex(const void* data, size_t size)
{
    std::string out;
    out.reserve(size * 2);
    append(static_cast<const unsigned char*>(data), size, out);
    return out;
}

std::string to_hex(const std::string& bytes)
{
    return to_hex(bytes.data(), bytes.size());
}

void hex_encode_into(const std::string& bytes, std::string& out)
{
    // `bytes` must be a different string from `out`, which is emptied before `bytes` is read.
    out.clear();
    out.reserve(bytes.size() * 2);
    append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

void hex_encode_append(const std::string& bytes, std::string& out)
{
    append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

} // namespace coding
} // namespace replay
