#pragma once
// MAPI loaded and initialised in the add-in's process while the filter lives.
#include <windows.h>

class mapi_runtime {
public:
    mapi_runtime() = default;
    ~mapi_runtime() = default;
    mapi_runtime(const mapi_runtime&) = delete;
    mapi_runtime& operator=(const mapi_runtime&) = delete;

    // MAPIInitialize's result (E_FAIL until it is called).
    HRESULT initialize_result() const { return initialize_result_; }

private:
    // MAPI is not loaded yet: the add-in calls none of its functions itself.
    HRESULT initialize_result_ = E_FAIL;
};
