#pragma once
// Lower-case hexadecimal text of bytes, high nibble first.
#include <cstddef>
#include <string>

namespace replay {
namespace coding {

std::string to_hex(const std::string& bytes);
std::string to_hex(const void* data, size_t size);

// Clears `out` and fills it with the text of `bytes`.
void hex_encode_into(const std::string& bytes, std::string& out);
// Appends the text of `bytes` to `out`.
void hex_encode_append(const std::string& bytes, std::string& out);

} // namespace coding
} // namespace replay
