/*
 * Converts between UTF-8 and UTF-16 and provides the small string operations that parsing, tracing
 * and file output share. The functions keep no state: each takes a string and returns a new one.
 * Letter case and white space are judged by fixed ASCII sets, so results don't depend on the
 * locale. Entity decoding looks names up in a table and turns numbers into UTF-16 through
 * append_code_point.
 */
#include "text.h"

#include <windows.h>

#include <cwchar>

namespace htmlengine {

std::wstring utf8_to_wide(const char* bytes, size_t size)
{
    // A leading byte order mark is skipped, so it doesn't become the first character of the text.
    if (size >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    // The conversion call reports failure for a length of zero, so empty input, or a mark alone,
    // ends here.
    if (size == 0) return std::wstring();
    // The first call only measures, the second fills the string. As the length is passed in, no
    // terminator is expected, counted or written.
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), &out[0], n);
    return out;
}

std::wstring utf8_to_wide(const std::string& text)
{
    return utf8_to_wide(text.data(), text.size());
}

std::string wide_to_utf8(const std::wstring& text)
{
    // As in the other direction, a zero length would make the system call fail.
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Bytes outside A to Z stay as they are, so the multi-byte sequences of UTF-8 text survive.
std::string ascii_lower(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::wstring ascii_lower(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool is_space(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

// For text of nothing but white space the first loop stops at the end, the second has nothing left
// to do, and the result is empty.
std::wstring trim(const std::wstring& text)
{
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Runs at either end shrink to one blank too rather than vanish; callers that want none must also
// call trim.
std::wstring collapse_spaces(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    bool in_space = false;
    for (wchar_t c : text) {
        if (is_space(c)) {
            if (!in_space) out += L' ';
            in_space = true;
        } else {
            out += c;
            in_space = false;
        }
    }
    return out;
}

namespace {

struct entity {
    const wchar_t* name;
    wchar_t value;
};
// Names are compared with case, which is why the umlauts are listed twice, once small and once
// capital. Each value has to fit one wchar_t.
const entity entities[] = {
    {L"amp", L'&'},      {L"lt", L'<'},       {L"gt", L'>'},       {L"quot", L'"'},     {L"apos", L'\''},
    {L"nbsp", 0x00A0},   {L"copy", 0x00A9},   {L"reg", 0x00AE},    {L"trade", 0x2122},  {L"mdash", 0x2014},
    {L"ndash", 0x2013},  {L"hellip", 0x2026}, {L"laquo", 0x00AB},  {L"raquo", 0x00BB},  {L"bull", 0x2022},
    {L"middot", 0x00B7}, {L"times", 0x00D7},  {L"euro", 0x20AC},   {L"deg", 0x00B0},    {L"lsquo", 0x2018},
    {L"rsquo", 0x2019},  {L"ldquo", 0x201C},  {L"rdquo", 0x201D},  {L"shy", 0x00AD},    {L"uuml", 0x00FC},
    {L"ouml", 0x00F6},   {L"auml", 0x00E4},   {L"Uuml", 0x00DC},   {L"Ouml", 0x00D6},   {L"Auml", 0x00C4},
    {L"szlig", 0x00DF},  {L"eacute", 0x00E9}, {L"egrave", 0x00E8}, {L"aacute", 0x00E1}, {L"larr", 0x2190},
    {L"rarr", 0x2192},   {L"uarr", 0x2191},   {L"darr", 0x2193},
};

// Code points above 0xFFFF need two UTF-16 units. For 0x1F600 the rest after subtracting 0x10000
// is 0xF600; its upper bits give 0xD83D and its lower ten bits 0xDE00. Zero and values beyond the
// Unicode range become the replacement character.
void append_code_point(std::wstring& out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF) {
        out += static_cast<wchar_t>(0xFFFD);
    } else if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

} // namespace

std::wstring decode_entities(const std::wstring& text)
{
    if (text.find(L'&') == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(L';', i + 1);
        // The semicolon may stand at most 12 places after the ampersand, which leaves 11
        // characters for the name. A plain ampersand in running text is thus not paired with a
        // distant semicolon.
        if (semi == std::wstring::npos || semi - i > 12) {
            out += L'&';
            continue;
        }
        std::wstring name = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (name.size() > 1 && name[0] == L'#') {
            wchar_t* end = nullptr;
            unsigned long cp = (name[1] == L'x' || name[1] == L'X') ? wcstoul(name.c_str() + 2, &end, 16)
                                                                    : wcstoul(name.c_str() + 1, &end, 10);
            // The number must reach to the end of the name: "#65" gives A, while "#65z" stops at
            // the z and stays as written.
            if (end && *end == L'\0' && end != name.c_str() + 1) {
                append_code_point(out, cp);
                done = true;
            }
        } else {
            for (const auto& e : entities)
                if (name == e.name) {
                    out += e.value;
                    done = true;
                    break;
                }
        }
        // On success the loop continues after the semicolon. Otherwise only the ampersand is
        // copied, and the characters behind it are read again as ordinary text.
        if (done)
            i = semi;
        else
            out += L'&';
    }
    return out;
}

std::wstring encode_entities(const std::wstring& text, bool attribute)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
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
            if (attribute)
                out += L"&quot;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix)
{
    // The length test comes first, so a text shorter than the prefix never matches; an empty
    // prefix always does.
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

} // namespace htmlengine
