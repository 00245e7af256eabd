/*
 * Stamps log lines with local time and a level mark, turns wide text into UTF-8 and hands the
 * result to the listeners, newest first among equal thresholds. Single lines go through dispatch;
 * groups go through a dispatch_lines overload, which fills a batch buffer and ends in write_batch.
 * The dispatcher serves as its own lock and holds it while listeners run, so a listener that logs
 * back into it re-enters on the same thread.
 */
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
    // The level is an index into the marks: 0 gives '#', 1 a space, 3 '!', and 6 or a negative
    // level '?'.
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
    // Converted once and before locking, so the listeners share the result and other threads wait
    // less.
    const std::string utf8 = unicode::to_multibyte(text, CP_UTF8, false);
    scope guard(*this);
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
        // The key is the lowest level a listener takes: a level 3 line reaches keys 0 to 3 but not
        // 4.
        if (it->first <= level) it->second->write(level, prefix, utf8);
    }
}

// Lends the kept batch to one call; a call made from inside a listener gets a fresh one.
class log_dispatcher::batch_use {
public:
    batch_use(log_dispatcher& log, size_t size)
        : log_(log), lent_(!log.batch_in_use_), lines_(lent_ ? log.batch_ : own_)
    {
        log_.batch_in_use_ = true;
        // Strings that stay keep their old content and capacity, which saves allocations; the
        // caller must therefore overwrite level, text and prefix of each line.
        lines_.resize(size);
    }
    ~batch_use()
    {
        // A nested use must not release the batch that the outer call is still reading.
        if (lent_) log_.batch_in_use_ = false;
    }
    batch_use(const batch_use&) = delete;
    batch_use& operator=(const batch_use&) = delete;
    std::vector<log::line>& lines() { return lines_; }

private:
    log_dispatcher& log_;
    bool lent_;
    std::vector<log::line> own_;
    // Initialised from lent_ and own_, so it has to be declared after both.
    std::vector<log::line>& lines_;
};

void log_dispatcher::dispatch_lines(const std::vector<std::pair<int, std::wstring>>& lines)
{
    if (lines.empty()) return;
    scope guard(*this);
    // Taken after the lock, which guards batch_in_use_, and given back before the lock is
    // released.
    batch_use batch(*this, lines.size());
    std::vector<log::line>& converted = batch.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        converted[i].level = lines[i].first;
        unicode::to_multibyte(lines[i].second, CP_UTF8, false, converted[i].text);
    }
    write_batch(converted);
}

void log_dispatcher::dispatch_lines(const std::vector<log::line>& lines, const std::string& tag)
{
    if (lines.empty()) return;
    scope guard(*this);
    batch_use batch(*this, lines.size());
    std::vector<log::line>& tagged = batch.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        tagged[i].level = lines[i].level;
        // The tag "net: " and the text "up" give "net: up"; the incoming prefix is dropped, as
        // write_batch sets a new one.
        tagged[i].text.assign(tag).append(lines[i].text);
    }
    write_batch(tagged);
}

void log_dispatcher::write_batch(std::vector<log::line>& lines)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The lines share one time stamp: a burst of thousands formats it once per level.
    std::vector<std::pair<int, std::string>> prefixes;
    for (log::line& l : lines) {
        // A linear search is enough for the few distinct levels: 1000 lines at levels 0 and 3
        // format two prefixes.
        auto it = std::find_if(prefixes.begin(), prefixes.end(),
                               [&l](const std::pair<int, std::string>& p) { return p.first == l.level; });
        if (it == prefixes.end())
            it = prefixes.insert(prefixes.end(), {l.level, format_prefix(now, l.level)});
        l.prefix.assign(it->second);
    }
    std::vector<log::line> wanted;
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
        // Such a listener gets the whole batch as it is, without the filtered copy made below.
        if (it->first <= 0) {
            it->second->write_lines(lines);
            continue;
        }
        wanted.clear();
        for (const log::line& l : lines)
            if (it->first <= l.level) wanted.push_back(l);
        // A listener whose threshold no line reaches is not called at all.
        if (!wanted.empty()) it->second->write_lines(wanted);
    }
}

} // namespace replay
