#include "replay/log_dispatcher.h"

#include <algorithm>

#include "replay/scope.h"
#include "replay/unicode.h"
#include "util/string_format.h"

namespace replay {

log_dispatcher::~log_dispatcher()
{
    clear();
}

void log_dispatcher::add_listener(std::unique_ptr<log::listener> listener)
{
    if (!listener) return;
    scope guard(*this);
    // Equal keys go after the ones already there, so reverse order is newest first.
    listeners_.emplace(0, std::move(listener));
}

void log_dispatcher::add_listener(log::listener* listener)
{
    add_listener(std::unique_ptr<log::listener>(listener));
}

void log_dispatcher::clear()
{
    scope guard(*this);
    listeners_.clear();
}

std::string log_dispatcher::format_prefix(const SYSTEMTIME& time, int level)
{
    static const char levels[] = "# +!>@";
    const char mark = level >= 0 && level < 6 ? levels[level] : '?';
    return util::string_printf("%.4d/%.2d/%.2d %.2d:%.2d:%.2d %c  ", static_cast<int>(time.wYear),
                               static_cast<int>(time.wMonth), static_cast<int>(time.wDay),
                               static_cast<int>(time.wHour), static_cast<int>(time.wMinute),
                               static_cast<int>(time.wSecond), mark);
}

void log_dispatcher::dispatch(int level, const std::wstring& text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string prefix = format_prefix(now, level);
    const std::string utf8 = unicode::to_multibyte(text, CP_UTF8, false);
    scope guard(*this);
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
        if (it->first <= level) it->second->write(level, prefix, utf8);
    }
}

void log_dispatcher::dispatch_lines(const std::vector<std::pair<int, std::wstring>>& lines)
{
    if (lines.empty()) return;
    std::vector<log::line> converted;
    converted.reserve(lines.size());
    for (const auto& l : lines)
        converted.push_back(
            log::line{l.first, std::string(), unicode::to_multibyte(l.second, CP_UTF8, false)});
    dispatch_lines(converted);
}

void log_dispatcher::dispatch_lines(std::vector<log::line>& converted)
{
    if (converted.empty()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The lines share one time stamp: a burst of thousands formats it once per level.
    std::vector<std::pair<int, std::string>> prefixes;
    for (log::line& l : converted) {
        auto it = std::find_if(prefixes.begin(), prefixes.end(),
                               [&l](const std::pair<int, std::string>& p) { return p.first == l.level; });
        if (it == prefixes.end())
            it = prefixes.insert(prefixes.end(), {l.level, format_prefix(now, l.level)});
        l.prefix = it->second;
    }
    scope guard(*this);
    std::vector<log::line> wanted;
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
        if (it->first <= 0) {
            it->second->write_lines(converted);
            continue;
        }
        wanted.clear();
        for (const log::line& l : converted)
            if (it->first <= l.level) wanted.push_back(l);
        if (!wanted.empty()) it->second->write_lines(wanted);
    }
}

} // namespace replay
