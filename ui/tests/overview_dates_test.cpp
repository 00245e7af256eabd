// The overview page's date texts on a fixed clock (local times built in the test's own
// zone), and which scans count as covering the system drive.
#include "kst/overview_page_controller.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "Product/Localization.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace {

using kst::overview_page_controller;

// The fields not given, among them seconds and milliseconds, stay zero, so each time falls on a
// whole minute. The day of week also stays zero whatever the date, which does no harm because
// SystemTimeToFileTime ignores it.
SYSTEMTIME local_time(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME local{};
    local.wYear = year;
    local.wMonth = month;
    local.wDay = day;
    local.wHour = hour;
    local.wMinute = minute;
    return local;
}

// Seconds since 1970 UTC of a local date and time.
int64_t local_seconds(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    const SYSTEMTIME local = local_time(year, month, day, hour, minute);
    SYSTEMTIME utc{};
    // A null zone means the one the machine is set to, so the tests hold in whatever zone they
    // run. The daylight saving rule applied is the one for the given date, not for today.
    EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME file{};
    EXPECT_TRUE(SystemTimeToFileTime(&utc, &file));
    ULARGE_INTEGER ticks;
    ticks.LowPart = file.dwLowDateTime;
    ticks.HighPart = file.dwHighDateTime;
    // FILETIME counts steps of 100 ns from 1601, and the subtracted number is that count at the
    // start of 1970. A time one day later is 864000000000 steps past it, which gives 86400.
    return static_cast<int64_t>((ticks.QuadPart - 116444736000000000ULL) / 10000000ULL);
}

// The local date and time as an automation date.
double local_date(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME local = local_time(year, month, day, hour, minute);
    double date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&local, &date));
    return date;
}

// 2026-12-14 is a Monday.
constexpr int monday = 0, wednesday = 2;

// Weekday numbers count from Monday as 0, and an empty list leaves no day chosen. The time is a
// full moment in UTC seconds, not just a time of day.
av::schedule_settings weekly(int64_t time, std::initializer_list<int> days)
{
    av::schedule_settings s;
    s.enabled = true;
    s.mode = 1;
    s.time = time;
    for (int d : days) s.weekdays.set(static_cast<size_t>(d));
    return s;
}

TEST(overview_dates, days_ago_wording_follows_whole_days_and_the_calendar_day)
{
    test_support::temp_folder folder;
    // No DAYS_AGO text: the built-in words take its place.
    test_support::write_all(
        folder.file(L"Language_EN.xml"),
        "<application>\n<string id=\"File_Languagename\">English</string>\n"
        "<string id=\"File_Languagename_EN\">English</string>\n"
        "<string id=\"TODAY\">today</string>\n<string id=\"YESTERDAY\">yesterday</string>\n"
        "<string id=\"ONE_DAY_AGO\">one day ago</string>\n</application>\n");
    Product::Localization texts;
    ASSERT_TRUE(texts.load(folder.path(), L"EN"));

    // At 9:00, 10 hours ago is 23:00 the evening before: less than a whole day, but another
    // calendar day, hence "yesterday". 30 hours ago is 03:00 on that same earlier date, yet a
    // whole day has passed, hence "one day ago". 49 hours make two whole days, and 217 hours make
    // nine.
    const int64_t now = local_seconds(2026, 12, 16, 9, 0);
    const struct {
        int64_t hours_ago;
        const wchar_t* text;
    } cases[] = {{0, L"today"},        {2, L"today"},       {10, L"yesterday"},
                 {30, L"one day ago"}, {49, L"2 days ago"}, {24 * 9 + 1, L"9 days ago"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, overview_page_controller::days_ago_text(now - c.hours_ago * 3600, now, texts))
            << c.hours_ago << " hours ago";
}

TEST(overview_dates, the_next_scan_is_the_next_chosen_weekday_at_the_stored_time_of_day)
{
    // Every case is asked at Monday 10:00. A Monday scan at 9:30 has therefore passed and moves a
    // full week to the 21st, while with 8:00 on Monday and Wednesday the 16th comes before the
    // 21st.
    const int64_t monday_10 = local_seconds(2026, 12, 14, 10, 0);
    const struct {
        const char* name;
        av::schedule_settings schedule;
        int64_t now;
        double expected; // 0: scanning is off
    } cases[] = {
        {"disabled",
         [] {
             auto s = weekly(local_seconds(2026, 12, 14, 19, 0), {monday});
             // Day and time would otherwise give a scan this evening, so the flag alone decides
             // this case.
             s.enabled = false;
             return s;
         }(),
         monday_10, 0},
        {"no weekday", weekly(local_seconds(2026, 12, 14, 19, 0), {}), monday_10, 0},
        {"today, later", weekly(local_seconds(2026, 12, 14, 19, 0), {monday}), monday_10,
         local_date(2026, 12, 14, 19, 0)},
        {"today, passed", weekly(local_seconds(2026, 12, 14, 9, 30), {monday}), monday_10,
         local_date(2026, 12, 21, 9, 30)},
        // The stored time lies on another day than today: the weekdays count from today.
        {"stored for this Wednesday", weekly(local_seconds(2026, 12, 16, 19, 0), {wednesday}), monday_10,
         local_date(2026, 12, 16, 19, 0)},
        {"stored weeks ago", weekly(local_seconds(2026, 11, 1, 19, 0), {wednesday}), monday_10,
         local_date(2026, 12, 16, 19, 0)},
        {"earliest of two", weekly(local_seconds(2026, 12, 14, 8, 0), {monday, wednesday}), monday_10,
         local_date(2026, 12, 16, 8, 0)},
    };
    for (const auto& c : cases) {
        // Automation dates count in days, so the tolerance of 1e-6 is under a tenth of a second.
        // It absorbs rounding in the fraction that holds the time of day.
        EXPECT_NEAR(c.expected, overview_page_controller::next_scan_date(c.schedule, c.now), 1e-6) << c.name;
        EXPECT_EQ(c.expected == 0, overview_page_controller::next_scan_date_text(c.schedule, c.now).empty())
            << c.name;
    }
}

TEST(overview_dates, a_scan_covers_the_system_drive_when_a_path_starts_with_it_and_a_backslash)
{
    const std::wstring drive = overview_page_controller::get_system_drive();
    // These are assertions that stop the test because the characters are indexed below.
    ASSERT_EQ(2u, drive.size()) << "the Windows folder's drive";
    ASSERT_EQ(L':', drive[1]);
    // The lower-case letter checks that the comparison ignores case.
    const std::wstring lower(1, static_cast<wchar_t>(towlower(drive[0])));
    const struct {
        std::wstring path;
        bool covers;
    } cases[] = {{lower + L":\\x", true},
                 {drive + L"\\", true},
                 {drive + L"x", false},
                 {L"Q:\\x", false},
                 {L"x", false}};
    for (const auto& c : cases) {
        av::scan_settings settings;
        // The path under test comes second, after one on another drive, so a match must be found
        // beyond the first entry. The cases expecting false rely on Windows not being on Q:.
        settings.paths = {L"Q:\\other", c.path};
        EXPECT_EQ(c.covers, overview_page_controller::scan_covered_system_drive(settings))
            << std::string(c.path.begin(), c.path.end());
    }
}

} // namespace
