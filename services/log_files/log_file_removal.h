#pragma once
// A deletion of a log-folder file that the engine was asked to perform, checked until the
// file is gone: by a GUI thread from a timer (one check per tick, nothing blocks), or by
// wait_for_log_file_removal, which sleeps between the checks.
#include <windows.h>

#include <string>

#include "log_files/log_folder.h"

namespace log_files {

class log_file_removal {
public:
    static constexpr DWORD check_period_ms = 200;
    static constexpr ULONGLONG timeout_ms = 16000;

    // Takes the file's path and the start time. A log folder that cannot be determined
    // throws its reason: no path, no file that could be found gone.
    explicit log_file_removal(const std::wstring& name);

    // True once the file is gone; the name then leaves the list. A file whose attributes
    // cannot be read for another reason than its absence is not gone. Once 16 s have
    // passed, logs and throws the time-out text.
    bool check(log_file_list& list) const;

    const std::wstring& name() const { return name_; }

private:
    std::wstring name_;
    std::wstring path_;
    ULONGLONG start_;
};

} // namespace log_files
