#pragma once
// Drives the add-in as Outlook does: creates "KSOutlook.OutlookAddIn" through COM, calls
// its _IDTExtensibility2 operations with the host's Application, releases it and, like
// Outlook's periodic clean-up, asks its DLL whether it can be unloaded before COM frees
// it. Every step is traced. The host's thread (single-threaded apartment).
#include <windows.h>
#include <comdef.h>

#include <string>

#include "KSOutlook.h"

namespace outlook_host {

class addin_driver {
public:
    addin_driver() = default;
    ~addin_driver();
    addin_driver(const addin_driver&) = delete;
    addin_driver& operator=(const addin_driver&) = delete;

    HRESULT load();
    HRESULT connect(IDispatch* application);
    HRESULT disconnect();
    HRESULT release();
    // DllCanUnloadNow of the add-in's DLL, then COM's unloading of unused libraries.
    HRESULT unload();

    std::wstring state() const;

private:
    _IDTExtensibility2* addin_ = nullptr;
    bool connected_ = false;
};

} // namespace outlook_host
