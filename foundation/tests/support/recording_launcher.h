#pragma once
// A launcher (util/launcher.h) that records every start instead of starting anything,
// put in place for the object's life. Each start answers `result` (with `error` as the
// last error when it fails).
#include <windows.h>

#include <string>
#include <vector>

#include "util/launcher.h"

namespace test_support {

class recording_launcher : public util::launcher {
public:
    recording_launcher() : previous_(util::set_launcher(this)) {}
    ~recording_launcher() override { util::set_launcher(previous_); }
    recording_launcher(const recording_launcher&) = delete;
    recording_launcher& operator=(const recording_launcher&) = delete;

    bool create_process(const std::wstring& command_line) override
    {
        created.push_back(command_line);
        return answer();
    }
    bool shell_execute_elevated(const std::wstring& program, const std::wstring& parameters) override
    {
        elevated.push_back(program + L"|" + parameters);
        return answer();
    }
    bool shell_open(const std::wstring& file, const std::wstring& parameters) override
    {
        opened.push_back(file + L"|" + parameters);
        return answer();
    }

    std::vector<std::wstring> created, elevated, opened;
    bool result = true;
    DWORD error = ERROR_ACCESS_DENIED;

private:
    bool answer() const
    {
        if (!result) SetLastError(error);
        return result;
    }

    util::launcher* previous_;
};

} // namespace test_support
