#pragma once
// Text helpers of the host: UTF-8 both ways, and the names of the library's store kinds
// and account types as the host's commands and window show them.
#include <string>

namespace outlook_host {

std::string utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& bytes);
// UTF-8 when the bytes are; otherwise one character per byte (8-bit mail text).
std::wstring from_utf8_or_bytes(const std::string& bytes);

// "skPstUnicode" ... for 0..6, else the number.
std::wstring store_kind_name(long kind);
std::wstring account_type_name(long type); // "POP3" ...
// The value of a name (any case) or of a number; false for neither.
bool store_kind_value(const std::wstring& text, long& kind);
bool account_type_value(const std::wstring& text, long& type);

} // namespace outlook_host
