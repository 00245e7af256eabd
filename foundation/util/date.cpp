/*
 * Converts between text and OLE automation dates in the user's locale. format_local_date turns
 * Unix seconds into file time, local time and then an automation date, which it hands to
 * format_date. Parsing throws on failure, while formatting returns an empty string.
 */
#include "util/date.h"

#include <windows.h>
#include <oleauto.h>

#include <climits>

namespace util {

namespace {

class bstr_holder {
public:
    // SysFreeString accepts null, so a holder that was never filled needs no check.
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

std::wstring format_local_date(int64_t seconds, unsigned long flags)
{
    constexpr int64_t ticks_per_second = 10000000;
    constexpr int64_t ticks_to_1970 = 116444736000000000LL;
    // Dividing the limit first keeps the multiplication and addition below from overflowing.
    if (seconds < 0 || seconds > (LLONG_MAX - ticks_to_1970) / ticks_per_second) return std::wstring();
    ULARGE_INTEGER ticks;
    // File times count units of 100 nanoseconds from 1601: 86400 seconds, one day, becomes
    // 864000000000 + 116444736000000000 = 116445600000000000.
    ticks.QuadPart = static_cast<ULONGLONG>(seconds * ticks_per_second + ticks_to_1970);
    const FILETIME utc = {ticks.LowPart, ticks.HighPart};
    FILETIME local;
    SYSTEMTIME parts;
    DATE date = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts) ||
        !SystemTimeToVariantTime(&parts, &date))
        return std::wstring();
    return format_date(date, flags);
}

} // namespace util
