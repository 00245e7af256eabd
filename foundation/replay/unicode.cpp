/*
 * Converts between UTF-16 and a given code page through the Windows calls, with failures thrown as
 * typed exceptions. Both directions ask codepage_accepts_flags() which options they may pass, so
 * how strictly bad input is caught depends on the code page.
 */
#include "replay/unicode.h"

#include <windows.h>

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
        // Both ends of the range are included: 57002 and 57011 give false, 57012 gives true.
        return !(codepage >= 57002 && codepage <= 57011);
    }
}

std::string to_multibyte(const std::wstring& text, unsigned int codepage, bool strict)
{
    // Windows treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return std::string();
    CPINFO info;
    if (!GetCPInfo(codepage, &info)) throw invalid_codepage();
    const int length = static_cast<int>(text.size());
    // Room for the worst case: 3 UTF-16 units at a MaxCharSize of 2 get 6 bytes.
    std::vector<char> buffer(static_cast<size_t>(length) * info.MaxCharSize);
    BOOL used_default = FALSE;
    const bool ask = codepage_accepts_flags(codepage);
    int written = WideCharToMultiByte(codepage, 0, text.data(), length, buffer.data(),
                                      static_cast<int>(buffer.size()), nullptr,
                                      ask ? &used_default : nullptr);
    if (written == 0) {
        switch (GetLastError()) {
        case ERROR_INSUFFICIENT_BUFFER:
            throw out_of_memory();
        case ERROR_INVALID_PARAMETER:
            // GetCPInfo() has already accepted the code page, so the blame falls on the text;
            // to_wide() makes no such check and blames the code page.
            throw unmappable_character();
        default:
            throw generic();
        }
    }
    // Where the question could not be asked, used_default stays FALSE and strict has no effect.
    if (used_default && strict) throw unmappable_character();
    return std::string(buffer.data(), static_cast<size_t>(written));
}

std::wstring to_wide(const std::string& text, unsigned int codepage)
{
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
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
