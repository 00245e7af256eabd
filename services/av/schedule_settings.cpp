/*
 * Converts between UTC seconds and local time by way of Windows FILETIME values, which count
 * 100-nanosecond ticks from 1601, and describes a schedule in words using the same formatting.
 * Nothing is stored between calls, but results depend on the machine's time zone settings.
 */
#include "av/schedule_settings.h"

#include <windows.h>

#include "replay/exception.h"
#include "util/string_format.h"

namespace av {
namespace {

// Seconds between 1601-01-01 and 1970-01-01, the two epochs.
constexpr int64_t epoch_difference = 11644473600LL;

} // namespace

std::wstring format_local_time(int64_t seconds)
{
    ULARGE_INTEGER ticks;
    // Zero seconds becomes 11644473600 * 10000000 = 116444736000000000 ticks.
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + epoch_difference) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart};
    FILETIME local;
    SYSTEMTIME t;
    // A time before 1601 would wrap to a huge unsigned count, so it is refused before the ticks
    // are used and the plain number is returned instead.
    if (seconds < -epoch_difference || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToSystemTime(&local, &t))
        return util::wstring_printf(L"%I64d", static_cast<long long>(seconds));
    return util::wstring_printf(L"%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                t.wMinute, t.wSecond);
}

int64_t today_at_local_time(int hour, int minute, int second)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = 0;
    FILETIME local;
    FILETIME utc;
    // Tests the int arguments, because the WORD casts above would turn 65541 into a valid-looking
    // 5.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        !SystemTimeToFileTime(&t, &local) || !LocalFileTimeToFileTime(&local, &utc))
        throw replay::exception("no local time %02d:%02d:%02d today", hour, minute, second);
    ULARGE_INTEGER ticks;
    ticks.LowPart = utc.dwLowDateTime;
    ticks.HighPart = utc.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart / 10000000ULL) - epoch_difference;
}

std::wstring format_schedule_settings(const schedule_settings& schedule)
{
    std::wstring text = L"scheduler is ";
    text += schedule.enabled ? L"enabled" : L"disabled";
    text += L", ";
    switch (schedule.mode) {
    case 1: {
        // to_string puts the highest bit first, so Sunday is leftmost and Wednesday alone, bit 2,
        // gives 0000100.
        std::string bits = schedule.weekdays.to_string();
        text += L"weekly " + std::wstring(bits.begin(), bits.end());
        break;
    }
    case 2:
        text += L"monthly " + std::to_wstring(schedule.day_of_month);
        break;
    // Mode 0 and unknown values both read as daily.
    default:
        text += L"daily";
        break;
    }
    text += L", next at " + format_local_time(schedule.time);
    text += L", last at " + format_local_time(schedule.last_scan_time);
    return text;
}

} // namespace av
