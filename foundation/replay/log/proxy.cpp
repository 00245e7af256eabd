#include "replay/log/proxy.h"

#include <utility>

#include "replay/log_dispatcher.h"
#include "replay/unicode.h"

namespace replay {
namespace log {

proxy::proxy(log_dispatcher& target, std::string name) : target_(target), name_(std::move(name)) {}

void proxy::write(int level, const std::string&, const std::string& text)
{
    target_.dispatch(level, unicode::to_wide(name_ + text, CP_UTF8));
}

void proxy::write_lines(const std::vector<line>& lines)
{
    std::vector<std::pair<int, std::wstring>> named;
    named.reserve(lines.size());
    for (const line& l : lines) named.emplace_back(l.level, unicode::to_wide(name_ + l.text, CP_UTF8));
    target_.dispatch_lines(named);
}

} // namespace log
} // namespace replay
