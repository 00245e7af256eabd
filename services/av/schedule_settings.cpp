#include "av/schedule_settings.h"

#include <windows.h>

#include "util/string_format.h"

namespace av {

std::wstring format_local_time(int64_t seconds)
{
    // Seconds between 1601-01-01 and 1970-01-01, the two epochs.
    constexpr int64_t epoch_difference = 11644473600LL;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + epoch_difference) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart};
    FILETIME local;
    SYSTEMTIME t;
    if (seconds < -epoch_difference || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToSystemTime(&local, &t))
        return util::wstring_printf(L"%I64d", static_cast<long long>(seconds));
    return util::wstring_printf(L"%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                t.wMinute, t.wSecond);
}

std::wstring format_schedule_settings(const schedule_settings& schedule)
{
    std::wstring text = L"scheduler is ";
    text += schedule.enabled ? L"enabled" : L"disabled";
    text += L", ";
    switch (schedule.mode) {
    case 1: {
        std::string bits = schedule.weekdays.to_string();
        text += L"weekly " + std::wstring(bits.begin(), bits.end());
        break;
    }
    case 2:
        text += L"monthly " + std::to_wstring(schedule.day_of_month);
        break;
    default:
        text += L"daily";
        break;
    }
    text += L", next at " + format_local_time(schedule.time);
    text += L", last at " + format_local_time(schedule.last_scan_time);
    return text;
}

} // namespace av
