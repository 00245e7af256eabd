/*
 * Checks that a date formatted as text parses back to the same number, and that text which is no
 * date raises an exception with a fixed message.
 */
#include "util/date.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

namespace {

// Gives an OLE date, where the whole part counts days and the fraction is the time of day, so
// midnight yields a whole number.
double make_date(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    double date = 0;
    SystemTimeToVariantTime(&time, &date);
    return date;
}

} // namespace

// The texts depend on the user's locale: dates are checked by round trip.
TEST(date, formats_and_parses_back_in_the_user_locale)
{
    const double with_time = make_date(2015, 3, 2, 9, 5, 7);
    const double day_only = make_date(2015, 3, 2, 0, 0, 0);

    const std::wstring full = util::format_date(with_time, 0);
    const std::wstring date_only = util::format_date(with_time, VAR_DATEVALUEONLY);
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(date_only.empty());
    // Different texts show that the flag dropped the time, which is why date_only parses to
    // midnight of the same day.
    EXPECT_NE(full, date_only);

    EXPECT_DOUBLE_EQ(with_time, util::parse_date(full));
    EXPECT_DOUBLE_EQ(day_only, util::parse_date(date_only));
}

TEST(date, text_that_is_no_date_throws_bad_date)
{
    try {
        util::parse_date(L"no date at all");
        // Reached only if parse_date returns normally.
        FAIL() << "no exception";
    } catch (const util::BadDate& e) {
        EXPECT_EQ(L"Couldn't parse date 'no date at all'", e.message_w());
        // The empty category is why what() below starts directly with the bracket.
        EXPECT_EQ(L"", e.category_w());
        EXPECT_STREQ("[Couldn't parse date 'no date at all']", e.what());
    }
}
