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

} // namespace log
} // namespace replay
