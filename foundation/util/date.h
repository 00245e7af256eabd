#pragma once
// Dates as OLE automation dates, read and written in the user's locale.
#include <cstdint>
#include <string>

#include "replay/exception.h"

namespace util {

class BadDate : public replay::exception_w {
public:
    using replay::exception_w::exception_w;
};

// Throws BadDate "Couldn't parse date '%s'" when the text is no date.
double parse_date(const std::wstring& text);

// flags: 0 for date and time, VAR_DATEVALUEONLY (2) for the date alone.
std::wstring format_date(double date, unsigned long flags);

// Seconds since 1970 UTC as a local date formatted with format_date's flags; empty when
// the value is no date.
std::wstring format_local_date(int64_t seconds, unsigned long flags);

} // namespace util
