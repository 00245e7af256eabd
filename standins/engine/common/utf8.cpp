/*
 * Converts between UTF-16 and UTF-8 by calling the Windows converter twice, first for the length
 * and then for the text.
 */
#include "engine/common/utf8.h"

#include <windows.h>

namespace standins::engine {

std::string to_utf8(const std::wstring& text)
{
    // A zero length makes the converter fail, so empty text returns early.
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring from_utf8(const std::string& text)
{
    if (text.empty()) return {};
    // The explicit length keeps the terminator out of the count.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

} // namespace standins::engine
