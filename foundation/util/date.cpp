#include "util/date.h"

#include <windows.h>
#include <oleauto.h>

namespace util {

namespace {

class bstr_holder {
public:
    ~bstr_holder() { SysFreeString(text_); }
    BSTR* out() { return &text_; }
    std::wstring str() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : std::wstring(); }

private:
    BSTR text_ = nullptr;
};

} // namespace

double parse_date(const std::wstring& text)
{
    DATE date = 0;
    std::wstring writable = text; // MinGW declares the text non-const
    if (FAILED(VarDateFromStr(&writable[0], LOCALE_USER_DEFAULT, 0, &date)))
        throw BadDate(L"Couldn't parse date '%s'", text.c_str());
    return date;
}

std::wstring format_date(double date, unsigned long flags)
{
    bstr_holder text;
    if (FAILED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, flags, text.out()))) return std::wstring();
    return text.str();
}

} // namespace util
