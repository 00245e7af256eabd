#pragma once
// Text helpers of the engine: UTF-8 conversion, ASCII case, white space, entities.
#include <string>

namespace htmlengine {

std::wstring utf8_to_wide(const char* bytes, size_t size);
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

std::string ascii_lower(std::string text);
std::wstring ascii_lower(std::wstring text);
bool is_space(wchar_t c);
std::wstring trim(const std::wstring& text);
// Runs of white space become one blank.
std::wstring collapse_spaces(const std::wstring& text);
// Named (a common subset) and numeric character references; unknown ones stay as written.
std::wstring decode_entities(const std::wstring& text);
// &, <, > (and " when quoting an attribute) as references.
std::wstring encode_entities(const std::wstring& text, bool attribute);
bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix);

} // namespace htmlengine
