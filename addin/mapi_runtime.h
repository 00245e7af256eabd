#pragma once
// MAPI loaded and initialised in the add-in's process while the filter lives: the library
// of the installed Outlook, found through Office's component path or Outlook's mail-client
// key, its ten entry points bound, MAPIInitialize when the filter is built, MAPIUninitialize
// and the unload when it goes. The add-in calls no other MAPI function itself. Outlook's
// thread.
#include <windows.h>

#include <string>

#include "mapi_api.h"

// One loaded MAPI library and its entry points; the library is freed with the object.
// Each runtime has its own, so a filter that goes after a newer one was built leaves the
// newer one's binding alone.
class mapi_binding {
public:
    mapi_binding() = default;
    ~mapi_binding();
    mapi_binding(const mapi_binding&) = delete;
    mapi_binding& operator=(const mapi_binding&) = delete;

    // Takes over a loaded library (the one held before is freed); forgets the entries.
    void hold(HMODULE module);
    HMODULE module() const { return module_; }

    FARPROC entries[mapi_api::entry_count] = {};
    bool bound = false;

private:
    HMODULE module_ = nullptr;
};

// The path of Outlook's MAPI library as the installed Office reports it; false when it
// reports none.
bool mapi_component_path(std::wstring& path);

// Loads the library (Office's component path, else Outlook's DLLPathEx, else the system
// folder's mapi32.dll) and binds the ten entry points; false when no library loads or one
// entry point is missing.
bool load_mapi(mapi_binding& binding);

class mapi_runtime {
public:
    // Loads MAPI (failure throws "mapi32.dll loading failed") and initialises it with
    // multithreaded notifications; the result is kept, not acted on.
    mapi_runtime();
    // MAPIUninitialize, then the library is freed.
    ~mapi_runtime();
    mapi_runtime(const mapi_runtime&) = delete;
    mapi_runtime& operator=(const mapi_runtime&) = delete;

    // MAPIInitialize's result (E_FAIL until it is called).
    HRESULT initialize_result() const { return initialize_result_; }

private:
    mapi_binding binding_;
    HRESULT initialize_result_ = E_FAIL;
};
