/*
 * Formats printf-style text into strings in two ways. The string_printf and wstring_printf
 * families share grow_and_format, which doubles its buffer until the text fits and cuts it at a
 * limit. format_wstring measures first and returns an empty string, not a cut one, when the text
 * is too long.
 */
#include "util/string_format.h"

#include <stdio.h>
#include <wchar.h>

#include <vector>

namespace util {
namespace {

// msvcrt's _vsnprintf/_vsnwprintf return -1 when the text does not fit, and the
// count written (possibly without terminator) when it fits exactly.
template <class Char, class Formatter>
std::basic_string<Char> grow_and_format(const Char* format, va_list args, Formatter formatter)
{
    if (!format) return std::basic_string<Char>();
    std::vector<Char> buffer(1024);
    for (;;) {
        // Formatting uses up a va_list, so each round needs a fresh copy.
        va_list copy;
        va_copy(copy, args);
        int n = formatter(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        // A count equal to the buffer size leaves no room for the terminator: 1024 characters in
        // the first buffer lead to another round with 2048.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::basic_string<Char>(buffer.data(), static_cast<size_t>(n));
        // A formatting error also returns -1, so this limit ends the loop in that case too. The
        // last element becomes the terminator and cuts the text there.
        if (buffer.size() >= max_formatted_length) {
            buffer.back() = Char();
            return std::basic_string<Char>(buffer.data());
        }
        buffer.assign(buffer.size() * 2, Char());
    }
}

} // namespace

std::string vstring_printf(const char* format, va_list args)
{
    return grow_and_format<char>(format, args, [](char* b, size_t n, const char* f, va_list a) {
        return _vsnprintf(b, n, f, a);
    });
}

std::string string_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vstring_printf(format, args);
    va_end(args);
    return s;
}

std::wstring vwstring_printf(const wchar_t* format, va_list args)
{
    return grow_and_format<wchar_t>(format, args, [](wchar_t* b, size_t n, const wchar_t* f, va_list a) {
        return _vsnwprintf(b, n, f, a);
    });
}

std::wstring wstring_printf(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring s = vwstring_printf(format, args);
    va_end(args);
    return s;
}

std::wstring format_wstring(const wchar_t* format, ...)
{
    if (!format) return std::wstring();
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int needed = _vscwprintf(format, measure);
    va_end(measure);
    std::wstring result;
    // A negative count is an error and zero an empty text; both leave the result empty. The
    // measured count leaves out the terminator, hence the extra element.
    if (needed > 0 && static_cast<size_t>(needed) < max_formatted_length) {
        std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1);
        int n = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        if (n >= 0) result.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return result;
}

} // namespace util
