#include "replay/log/proxy.h"

#include <utility>

#include "replay/log_dispatcher.h"

namespace replay {
namespace log {

proxy::proxy(log_dispatcher& target, std::string name) : target_(target), name_(std::move(name)) {}

void proxy::write(int level, const std::string& prefix, const std::string& text)
{
    write_lines({line{level, prefix, text}});
}

// The lines stay in UTF-8: the target only puts its own prefix in front.
void proxy::write_lines(const std::vector<line>& lines)
{
    target_.dispatch_lines(lines, name_);
}

} // namespace log
} // namespace replay
