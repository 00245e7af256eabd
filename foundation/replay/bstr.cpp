/*
 * Converts between standard strings and COM strings; narrow text goes through wide text in both
 * directions, so the code page matters only in that step.
 */
#include "replay/bstr.h"

#include <comdef.h>

#include <utility>

#include "replay/unicode.h"

namespace replay {

bstr& bstr::operator=(bstr&& other) noexcept
{
    if (this != &other) {
        SysFreeString(value_);
        value_ = other.release();
    }
    return *this;
}

BSTR bstr::release() noexcept
{
    return std::exchange(value_, nullptr);
}

bstr to_bstr(const std::wstring& text)
{
    // Passing the length keeps embedded zeros, and empty text still yields a non-null BSTR, so
    // null here means the allocation failed.
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy) throw _com_error(E_OUTOFMEMORY);
    return bstr(copy);
}

bstr to_bstr(const std::string& text, unsigned int codepage)
{
    return to_bstr(unicode::to_wide(text, codepage));
}

std::wstring to_wstring(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

std::string to_string(BSTR text, unsigned int codepage)
{
    return unicode::to_multibyte(to_wstring(text), codepage, true);
}

} // namespace replay
