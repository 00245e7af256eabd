#include "util/string_format.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include <vector>

namespace util {
namespace {

// msvcrt's formatters for one character width, behind one name.
struct narrow_calls {
    static int format(char* b, size_t n, const char* f, va_list a) { return _vsnprintf(b, n, f, a); }
    static int measure(const char* f, va_list a) { return _vscprintf(f, a); }
};
struct wide_calls {
    static int format(wchar_t* b, size_t n, const wchar_t* f, va_list a) { return _vsnwprintf(b, n, f, a); }
    static int measure(const wchar_t* f, va_list a) { return _vscwprintf(f, a); }
};
template <class Char> struct calls_of;
template <> struct calls_of<char> : narrow_calls {};
template <> struct calls_of<wchar_t> : wide_calls {};

template <class Char> int measure_one(const Char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = calls_of<Char>::measure(format, args);
    va_end(args);
    return n;
}

template <class Char> int format_into(std::vector<Char>& buffer, const Char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = calls_of<Char>::format(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return n;
}

// One conversion with one argument; empty when msvcrt refuses it.
template <class Char, class Value>
std::basic_string<Char> format_one(const std::basic_string<Char>& spec, Value value)
{
    const int needed = measure_one<Char>(spec.c_str(), value);
    if (needed <= 0 || static_cast<size_t>(needed) >= max_formatted_length) return {};
    std::vector<Char> buffer(static_cast<size_t>(needed) + 1);
    const int n = format_into<Char>(buffer, spec.c_str(), value);
    return n < 0 ? std::basic_string<Char>() : std::basic_string<Char>(buffer.data(), static_cast<size_t>(n));
}

std::string convert_argument(const wchar_t* text)
{
    const int length = static_cast<int>(wcslen(text));
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring convert_argument(const char* text)
{
    const int length = static_cast<int>(strlen(text));
    if (length == 0) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, &out[0], size);
    return out;
}

template <class Char> std::basic_string<Char> digits(int value)
{
    const std::string text = std::to_string(value);
    return std::basic_string<Char>(text.begin(), text.end());
}

template <class Char> bool is_one_of(Char c, const char* set)
{
    for (; *set; ++set)
        if (c == static_cast<Char>(*set)) return true;
    return false;
}

// The slow path, taken only when msvcrt refuses the whole text for a reason other than
// its size (a string argument the other width cannot carry): each conversion is
// formatted alone, and string arguments of the other width are converted through the
// ANSI code page with its default character, so the rest of the text survives.
template <class Char> std::basic_string<Char> format_piecewise(const Char* format, va_list args)
{
    using string = std::basic_string<Char>;
    string out;
    const Char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const Char* begin = p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        string spec(1, static_cast<Char>('%'));
        while (*p && is_one_of(*p, "-+0 #")) spec += *p++;
        if (*p == '*') {
            spec += digits<Char>(va_arg(args, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') spec += *p++;
        }
        if (*p == '.') {
            spec += *p++;
            if (*p == '*') {
                spec += digits<Char>(va_arg(args, int));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') spec += *p++;
            }
        }
        // Size: h, hh, l, ll, L, w, I, I32, I64.
        string size;
        while (*p && is_one_of(*p, "hlLwIzjt")) {
            size += *p++;
            if (size.back() == 'I' && ((p[0] == '3' && p[1] == '2') || (p[0] == '6' && p[1] == '4'))) {
                size += *p++;
                size += *p++;
            }
        }
        const Char type = *p;
        if (!type) {
            out.append(begin, p);
            break;
        }
        ++p;
        const bool is_64 = size == string{'I', '6', '4'} || size == string{'l', 'l'} ||
                           (size == string{'I'} && sizeof(void*) == 8) || size == string{'z'} ||
                           size == string{'j'} || size == string{'t'};
        if (type == 's' || type == 'S') {
            bool wide_argument = (type == 's') == (sizeof(Char) == sizeof(wchar_t));
            if (size == string{'h'}) wide_argument = false;
            if (size == string{'l'} || size == string{'w'}) wide_argument = true;
            spec += static_cast<Char>('s');
            if (wide_argument == (sizeof(Char) == sizeof(wchar_t))) {
                const Char* text = va_arg(args, const Char*);
                out += format_one<Char>(spec, text);
            } else if (wide_argument) {
                const wchar_t* text = va_arg(args, const wchar_t*);
                const auto converted = convert_argument(text ? text : L"(null)");
                out += format_one<Char>(spec, reinterpret_cast<const Char*>(converted.c_str()));
            } else {
                const char* text = va_arg(args, const char*);
                const auto converted = convert_argument(text ? text : "(null)");
                out += format_one<Char>(spec, reinterpret_cast<const Char*>(converted.c_str()));
            }
        } else if (is_one_of(type, "eEfgGaA")) {
            out += format_one<Char>(spec + size + type, va_arg(args, double));
        } else if (type == 'p') {
            out += format_one<Char>(spec + type, va_arg(args, void*));
        } else if (type == 'n') {
            (void)va_arg(args, void*); // never written through
        } else if (is_one_of(type, "diouxXcC")) {
            if (is_64)
                out += format_one<Char>(spec + string{'I', '6', '4'} + type, va_arg(args, long long));
            else
                out += format_one<Char>(spec + size + type, va_arg(args, int));
        } else {
            out.append(begin, p); // not a conversion msvcrt knows: kept as written
        }
    }
    return out;
}

// msvcrt's _vsnprintf/_vsnwprintf return -1 when the text does not fit, and the
// count written (possibly without terminator) when it fits exactly. A failure is
// measured once: a size failure gets a buffer of the measured size, any other
// failure goes to the piecewise path instead of doubling up to the cap.
template <class Char> std::basic_string<Char> grow_and_format(const Char* format, va_list args)
{
    if (!format) return std::basic_string<Char>();
    // Most texts fit the first try, which needs no heap: a log line per found threat
    // would otherwise cost a block of its own.
    constexpr size_t first_size = 1024;
    Char first[first_size];
    va_list copy;
    va_copy(copy, args);
    const int n = calls_of<Char>::format(first, first_size, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < first_size)
        return std::basic_string<Char>(first, static_cast<size_t>(n));
    va_copy(copy, args);
    const int needed = calls_of<Char>::measure(format, copy);
    va_end(copy);
    if (needed >= 0 && static_cast<size_t>(needed) >= max_formatted_length) {
        // Too long: the first max_formatted_length - 1 characters.
        std::vector<Char> buffer(max_formatted_length, Char());
        va_copy(copy, args);
        calls_of<Char>::format(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        return std::basic_string<Char>(buffer.data());
    }
    if (needed >= 0) {
        std::vector<Char> buffer(static_cast<size_t>(needed) + 1, Char());
        va_copy(copy, args);
        const int written = calls_of<Char>::format(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size())
            return std::basic_string<Char>(buffer.data(), static_cast<size_t>(written));
    }
    va_copy(copy, args);
    std::basic_string<Char> text = format_piecewise<Char>(format, copy);
    va_end(copy);
    return text;
}

} // namespace

std::string vstring_printf(const char* format, va_list args)
{
    return grow_and_format<char>(format, args);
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
    return grow_and_format<wchar_t>(format, args);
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
    const int needed = _vscwprintf(format, measure);
    va_end(measure);
    std::wstring result;
    if (needed < 0) {
        result = format_piecewise<wchar_t>(format, args);
    } else if (static_cast<size_t>(needed) < max_formatted_length) {
        std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1);
        const int n = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        if (n >= 0) result.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return result;
}

} // namespace util
