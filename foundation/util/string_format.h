#pragma once
// printf-style formatting into strings with Microsoft conventions (%s has the
// width of the format, %S the other width, %I64d), built on msvcrt's formatter
// rather than the C99 one MinGW substitutes for the standard names.
#include <cstdarg>
#include <string>

namespace util {

// Narrow: a 1024-byte buffer, doubled until the text fits.
std::string string_printf(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
std::string vstring_printf(const char* format, va_list args);

// Wide: a 1024-character buffer, doubled until the text fits.
std::wstring wstring_printf(const wchar_t* format, ...);
std::wstring vwstring_printf(const wchar_t* format, va_list args);

// Wide, sized by a first measuring pass.
std::wstring format_wstring(const wchar_t* format, ...);

// The largest text a formatter builds; what does not fit by then is cut off, so an
// argument the formatter cannot encode ends the doubling instead of looping forever.
constexpr size_t max_formatted_length = 16 * 1024 * 1024;

} // namespace util
