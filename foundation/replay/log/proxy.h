#pragma once
#include <string>

#include "replay/log.h"

namespace replay {
namespace log {

// Re-dispatches every line into another log with a fixed text in front; the target
// stamps its own time and level. A chain of proxies must not loop.
class proxy : public listener {
public:
    proxy(log_dispatcher& target, std::string name);

    void write(int level, const std::string& prefix, const std::string& text) override;
    void write_lines(const std::vector<line>& lines) override;

private:
    log_dispatcher& target_; // not owned
    std::string name_;
};

} // namespace log
} // namespace replay
