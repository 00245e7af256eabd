/*
 * Plain helpers that keep no state of their own and mostly hand back new strings, while the
 * in-place and replace functions change the caller's text. Copying variants are thin wrappers
 * round the in-place ones, and the replace functions share one template for both widths.
 * Narrowing, widening and case mapping depend on the current C locale. For log lines, text is
 * first cut to length and then escaped, so the limit counts characters as they came in.
 */
#include "util/strings.h"

#include <ctype.h>
#include <stdlib.h>

namespace util {

std::string to_narrow(const std::wstring& text)
{
    if (text.empty()) return std::string();
    // MB_CUR_MAX is the most bytes one character can take in the current locale, so the buffer
    // holds the longest result plus its terminator.
    std::string out(text.size() * MB_CUR_MAX + 1, '\0');
    size_t converted = 0;
    if (wcstombs_s(&converted, &out[0], out.size(), text.c_str(), _TRUNCATE) != 0 && converted == 0)
        return std::string();
    // The count includes the terminator: "abc" gives 4 and the string is cut to 3. Conversion
    // stops at the first null character, so anything behind an embedded one is dropped.
    out.resize(converted ? converted - 1 : 0);
    return out;
}

std::wstring to_wide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    std::wstring out(text.size() + 1, L'\0');
    size_t converted = 0;
    if (mbstowcs_s(&converted, &out[0], out.size(), text.c_str(), _TRUNCATE) != 0 && converted == 0)
        return std::wstring();
    out.resize(converted ? converted - 1 : 0);
    return out;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the subtraction would wrap round and
    // compare would throw std::out_of_range.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {
// toupper/tolower are defined only for the values of unsigned char.
wchar_t upper(wchar_t c)
{
    return c < 0x100 ? static_cast<wchar_t>(toupper(c)) : c;
}
wchar_t lower(wchar_t c)
{
    return c < 0x100 ? static_cast<wchar_t>(tolower(c)) : c;
}
} // namespace

void to_upper_in_place_w(std::wstring& text)
{
    for (auto& c : text) c = upper(c);
}

void to_lower_in_place_w(std::wstring& text)
{
    for (auto& c : text) c = lower(c);
}

std::wstring to_upper_w(const std::wstring& text)
{
    std::wstring copy = text;
    to_upper_in_place_w(copy);
    return copy;
}

std::wstring to_lower_w(const std::wstring& text)
{
    std::wstring copy = text;
    to_lower_in_place_w(copy);
    return copy;
}

bool iequals_w(const std::wstring& a, const std::wstring& b)
{
    // Characters from 0x100 up are not folded, so they must match exactly.
    return to_lower_w(a) == to_lower_w(b);
}

namespace {
template <class String> void replace_every(String& text, const String& from, const String& to)
{
    // An empty search text is found at every position, so the loop would never end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement containing the search text
    // ends too: "a" to "aa" turns "aba" into "aabaa".
    for (size_t pos = text.find(from); pos != String::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}
} // namespace

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    replace_every(text, from, to);
}

void replace_all_w(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    replace_every(text, from, to);
}

std::string replace_all_copy(std::string text, const std::string& from, const std::string& to)
{
    replace_every(text, from, to);
    return text;
}

// N delimiters give N + 1 fields: "a,,b" split at "," gives "a", "" and "b", a trailing delimiter
// adds an empty last field, and an empty text gives one empty field.
std::vector<std::string> split(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find_first_of(delimiters, start);
        fields.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return fields;
}

std::vector<std::wstring> tokenize_w(const std::wstring& text, const std::wstring& delimiters)
{
    std::vector<std::wstring> tokens;
    // Leading delimiters are skipped here and runs of them below, so ",a,,b," gives "a" and "b",
    // and a text of delimiters alone gives no tokens.
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos) {
        size_t end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        start = end == std::wstring::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return tokens;
}

std::wstring trim_right(const std::wstring& text, const std::wstring& characters)
{
    size_t last = text.find_last_not_of(characters);
    return last == std::wstring::npos ? std::wstring() : text.substr(0, last + 1);
}

std::wstring trim(const std::wstring& text)
{
    // Line breaks are not blanks here and stay.
    const wchar_t* blanks = L" \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return std::wstring();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Accepts only 0 to 9, without sign or blank. An empty text passes, as no character fails.
bool is_all_digits(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

std::wstring escape_html_w(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Each input character is looked at once, so the "&" of a reference just written is not
        // escaped again.
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Marks and embeddings that change the order in which the rest of a line is shown.
bool is_bidirectional_control(wchar_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::wstring escape_control_characters_w(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'\r':
            out += L"\\r";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\t':
            out += L"\\t";
            break;
        case L'\0':
            out += L"\\0";
            break;
        default:
            // Besides the control ranges this catches the Unicode line and paragraph separators,
            // 0x2028 and 0x2029, which some viewers show as line breaks.
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
                is_bidirectional_control(c)) {
                static const wchar_t digits[] = L"0123456789abcdef";
                out += L"\\x";
                // Two digits suffice up to 0xFF, four are written above: 0x1B becomes "\x1b" and
                // 0x202E becomes "\x202e".
                if (c > 0xFF) {
                    out += digits[(c >> 12) & 0xF];
                    out += digits[(c >> 8) & 0xF];
                }
                out += digits[(c >> 4) & 0xF];
                out += digits[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::wstring loggable_w(const std::wstring& text)
{
    // The limit applies before escaping, so the result can be longer than max_logged_characters.
    if (text.size() <= max_logged_characters) return escape_control_characters_w(text);
    size_t length = max_logged_characters;
    // A surrogate pair is never cut in two.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    // The count is that of the whole text: 2000 plain characters give the first 1024 and then "
    // ... (2000 characters)".
    return escape_control_characters_w(text.substr(0, length)) + L" ... (" + std::to_wstring(text.size()) +
           L" characters)";
}

} // namespace util
