/*
 * Formats narrow or wide printf-style text completely before the log is touched, then hands it to
 * the process-wide log at one fixed level, so both functions write lines of the same rank.
 */
#include "tray_log.h"

#include <cstdarg>
#include <string>

#include "replay/log.h"
#include "replay/log_dispatcher.h"
#include "util/string_format.h"

namespace {
constexpr int detail_level = 1;
}

void log_detail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = util::vstring_printf(format, args);
    va_end(args);
    replay::log_write(replay::get_global_log(), detail_level, text);
}

void log_detail_w(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::wstring text = util::vwstring_printf(format, args);
    va_end(args);
    replay::get_global_log().dispatch(detail_level, text);
}
