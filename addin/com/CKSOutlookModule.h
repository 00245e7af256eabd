#pragma once
// The add-in DLL's module object: its instance handle, the lock count that keeps the DLL
// loaded while objects or class-object locks exist, and the replacement every
// registration script gets.
#include <windows.h>

#include <string>

namespace com {
class registrar;
}

class CKSOutlookModule {
public:
    // The application identifier that the scripts name as %APPID%.
    static constexpr const wchar_t* app_id = L"{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}";

    LONG lock() { return InterlockedIncrement(&locks_); }
    LONG unlock() { return InterlockedDecrement(&locks_); }
    LONG lock_count() const { return locks_; }

    void add_common_replacements(com::registrar& registrar) const;

    void set_instance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE instance() const { return instance_; }
    // The DLL's full path.
    std::wstring module_path() const;

private:
    volatile LONG locks_ = 0;
    HINSTANCE instance_ = nullptr;
};

// The process's one module object (the DLL's).
CKSOutlookModule& the_module();
