/*
 * Fills the number in during one pass from left to right: with 45, "%d%%" becomes "45%", and "%%d"
 * becomes a literal "%d".
 */
#include "kst/percent_text.h"

namespace kst {

std::wstring percent_text(const std::wstring& pattern, uint64_t percent)
{
    const std::wstring number = std::to_wstring(percent);
    std::wstring text;
    text.reserve(pattern.size() + number.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The zero after the last character lets a trailing "%" be copied as it is.
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        if (pattern[i] == L'%' && next == L'd') {
            text += number;
            ++i;
        } else if (pattern[i] == L'%' && next == L'%') {
            text += L'%';
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace kst
