#pragma once
// Lines at the detail level (1) of the process log, between information (0) and errors (3).
#include <string>
#include <utility>

#include "replay/log.h"

namespace kst {

constexpr int detail_level = 1;

inline void log_detail(std::wstring text)
{
    replay::global_log_write_w(detail_level, std::move(text));
}

} // namespace kst
