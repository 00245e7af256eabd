#pragma once
#include <bitset>
#include <cstdint>
#include <string>

#include "av/scan_settings.h"

namespace av {

struct schedule_settings {
    int mode = 0;            // 0 daily, 1 weekly, 2 monthly
    int64_t time = 0;        // next scheduled scan, seconds since 1970 UTC
    std::bitset<7> weekdays; // bit 0 Monday .. bit 6 Sunday
    int32_t day_of_month = 0;
    av::scan_settings scan_settings;
    bool enabled = false;
    int64_t last_scan_time = 0; // seconds since 1970 UTC
};

// One line: "scheduler is enabled, weekly 0000100, next at ..., last at ...".
std::wstring format_schedule_settings(const schedule_settings& schedule);

// Seconds since 1970 UTC as local "yyyy/mm/dd hh:mm:ss".
std::wstring format_local_time(int64_t seconds);

// Today at the given local time of day, in seconds since 1970 UTC (the inverse of
// format_local_time). Throws replay::exception for a time of day that does not exist.
int64_t today_at_local_time(int hour, int minute, int second);

} // namespace av
