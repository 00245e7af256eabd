#pragma once
// The service's trace: one line per call, notice client and notice, appended to the file
// of NORVIK_SERVICE_TRACE (UTF-8, shared so that tests read it while the service runs).
#include <mutex>
#include <string>

#include "engine/common/message_pipe.h"

namespace standins::service::host {

class trace {
public:
    explicit trace(const std::wstring& path);
    void write(const std::wstring& line);

private:
    engine::unique_handle file_;
    std::mutex lock_;
};

} // namespace standins::service::host
