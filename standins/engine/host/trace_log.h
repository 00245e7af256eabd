#pragma once
// The host's trace: one line per entry-point call with its arguments decoded and its
// result, kept in memory for the control program and appended to the file named by
// DULMARIC_TRACE when it is set.
#include "engine/common/message_pipe.h"

#include <deque>
#include <mutex>
#include <string>

namespace standins::engine::host {

class trace_log {
public:
    explicit trace_log(const std::wstring& path);
    void write(const std::wstring& line);
    std::wstring text() const;
    void clear();
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    unique_handle file_;
    mutable std::mutex lock_;
    std::deque<std::wstring> lines_;
};

} // namespace standins::engine::host
