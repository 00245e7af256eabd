/*
 * Converts text between UTF-16 and a code page, in both directions, with the Win32 calls. The
 * one-byte pseudo code page is handled before Windows is asked, since it is no real code page, and
 * empty text returns early because the Win32 calls treat a zero length as an error. Win32 failures
 * are turned into the exception classes of the header, so callers need not look at GetLastError.
 */
#include "replay/unicode.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace replay {
namespace unicode {

bool codepage_accepts_flags(unsigned int codepage)
{
    switch (codepage) {
    case 42:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case 54936:
    case 65000:
    case 65001:
        return false;
    default:
        // Both ends count: 57002 and 57011 refuse flags, 57001 and 57012 are taken to accept them.
        return !(codepage >= 57002 && codepage <= 57011);
    }
}

namespace {

std::string narrow_one_byte_per_character(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) > 255) throw unmappable_character();
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::wstring widen_one_byte_per_character(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Going through unsigned char keeps bytes from 128 on in range: 0xE9 becomes 0x00E9, where a
    // signed char would extend to 0xFFE9.
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string to_multibyte(const std::wstring& text, unsigned int codepage, bool strict)
{
    std::string result;
    to_multibyte(text, codepage, strict, result);
    return result;
}

void to_multibyte(const std::wstring& text, unsigned int codepage, bool strict, std::string& into)
{
    into.clear();
    if (text.empty()) return;
    if (codepage == one_byte_per_character) {
        into = narrow_one_byte_per_character(text);
        return;
    }
    CPINFO info;
    if (!GetCPInfo(codepage, &info)) throw invalid_codepage();
    // A UTF-16 unit is allowed MaxCharSize bytes, and the byte count must fit an int. With a size
    // of 2, more than 1073741823 units are refused.
    if (text.size() > static_cast<size_t>(INT_MAX) / info.MaxCharSize) throw out_of_memory();
    const int length = static_cast<int>(text.size());
    // Measured first, so the result is made once and at its size.
    BOOL used_default = FALSE;
    // Windows rejects the used-default pointer for code pages such as UTF-8, so it is passed only
    // where flags are accepted.
    const bool ask = codepage_accepts_flags(codepage);
    const int needed = WideCharToMultiByte(codepage, 0, text.data(), length, nullptr, 0, nullptr,
                                           ask ? &used_default : nullptr);
    into.resize(static_cast<size_t>(needed > 0 ? needed : 0));
    int written = needed <= 0 ? 0
                              : WideCharToMultiByte(codepage, 0, text.data(), length, &into[0], needed,
                                                    nullptr, ask ? &used_default : nullptr);
    if (written == 0) {
        into.clear();
        switch (GetLastError()) {
        case ERROR_INSUFFICIENT_BUFFER:
            throw out_of_memory();
        case ERROR_INVALID_PARAMETER:
            throw unmappable_character();
        default:
            throw generic();
        }
    }
    // The flag stays FALSE when its pointer was not passed, so strict acts only on code pages that
    // accept flags.
    if (used_default && strict) {
        into.clear();
        throw unmappable_character();
    }
    into.resize(static_cast<size_t>(written));
}

std::wstring to_wide(const std::string& text, unsigned int codepage)
{
    if (text.empty()) return std::wstring();
    if (codepage == one_byte_per_character) return widen_one_byte_per_character(text);
    if (text.size() > static_cast<size_t>(INT_MAX)) throw out_of_memory();
    const int length = static_cast<int>(text.size());
    // One unit per input byte is room enough for UTF-8: even a four-byte character becomes just
    // two units, a surrogate pair.
    std::vector<wchar_t> buffer(static_cast<size_t>(length));
    const DWORD flags = codepage_accepts_flags(codepage) ? MB_ERR_INVALID_CHARS : 0;
    int written = MultiByteToWideChar(codepage, flags, text.data(), length, buffer.data(), length);
    if (written == 0) {
        switch (GetLastError()) {
        case ERROR_INSUFFICIENT_BUFFER:
            throw out_of_memory();
        case ERROR_INVALID_PARAMETER:
            throw invalid_codepage();
        case ERROR_NO_UNICODE_TRANSLATION:
            throw unmappable_character();
        default:
            throw generic();
        }
    }
    return std::wstring(buffer.data(), static_cast<size_t>(written));
}

} // namespace unicode
} // namespace replay
