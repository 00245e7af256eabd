#pragma once
// printf-style formatting into strings with Microsoft conventions (%s has the
// width of the format, %S the other width, %I64d), built on msvcrt's formatter
// rather than the C99 one MinGW substitutes for the standard names.
#include <cstdarg>
#include <string>

namespace util {

// Narrow: a 1024-byte buffer, grown to the measured size when the text does not fit.
// A string argument of the other width that the ANSI code page cannot carry is
// converted with the code page's default character; the rest of the text survives.
std::string string_printf(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
std::string vstring_printf(const char* format, va_list args);

// Wide: a 1024-character buffer, grown the same way.
std::wstring wstring_printf(const wchar_t* format, ...);
std::wstring vwstring_printf(const wchar_t* format, va_list args);

// Wide, sized by a first measuring pass.
std::wstring format_wstring(const wchar_t* format, ...);

// The largest text a formatter builds; what does not fit by then is cut off.
constexpr size_t max_formatted_length = 16 * 1024 * 1024;

} // namespace util
