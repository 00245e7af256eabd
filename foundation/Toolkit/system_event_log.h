#pragma once
// A log sink that reports every line to the Windows event log: the tray's fallback
// when its log file cannot be set up. advapi32 is loaded at run time.
#include <windows.h>

#include <string>

#include "replay/log.h"

namespace Toolkit {

class system_event_log : public replay::log::listener {
public:
    // Throws replay::exception_w when advapi32 or its entry points are missing or the
    // source cannot be registered.
    explicit system_event_log(const std::wstring& source_name);
    ~system_event_log() override;
    system_event_log(const system_event_log&) = delete;
    system_event_log& operator=(const system_event_log&) = delete;

    // Level 3 becomes an error entry, every other level an information entry.
    void write(int level, const std::string& prefix, const std::string& text) override;

private:
    using register_event_source_fn = HANDLE(WINAPI*)(LPCWSTR, LPCWSTR);
    using report_event_fn = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
    using deregister_event_source_fn = BOOL(WINAPI*)(HANDLE);

    HMODULE advapi_ = nullptr;
    register_event_source_fn register_event_source_ = nullptr;
    report_event_fn report_event_ = nullptr;
    deregister_event_source_fn deregister_event_source_ = nullptr;
    HANDLE source_ = nullptr;
};

} // namespace Toolkit
