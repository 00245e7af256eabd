/*
 * Takes the add-in through its life in steps: load creates it, connect and disconnect call its
 * extensibility interface, release drops the reference and unload has COM free the DLL. The steps
 * share one owned interface pointer and a connected flag, and the flag is set only while the
 * pointer is. A step made without an add-in returns an error instead of failing hard, and each
 * step traces its outcome. unload looks the DLL up through the registry, so it works after release
 * has cleared the pointer.
 */
#include "addin_driver.h"

#include "automation_object.h"
#include "trace.h"

namespace outlook_host {
namespace {

const wchar_t* const addin_progid = L"KSOutlook.OutlookAddIn";

// The empty custom array Outlook passes.
class custom_array {
public:
    // A vector of no elements with lower bound 0. Creation may fail and leave null, which the
    // destructor allows for.
    custom_array() : array_(SafeArrayCreateVector(VT_VARIANT, 0, 0)) {}
    ~custom_array()
    {
        if (array_) SafeArrayDestroy(array_);
    }
    custom_array(const custom_array&) = delete;
    custom_array& operator=(const custom_array&) = delete;
    SAFEARRAY** get() { return &array_; }

private:
    SAFEARRAY* array_;
};

// The add-in DLL's path as registered for its class.
std::wstring registered_server()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(addin_progid, &clsid))) return std::wstring();
    wchar_t text[64] = {};
    StringFromGUID2(clsid, text, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
    wchar_t path[MAX_PATH] = {};
    // The size is in bytes, not characters. A path too long for the buffer makes the read fail,
    // and the result is then empty, as for an unregistered class.
    DWORD size = sizeof(path);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return path;
}

} // namespace

addin_driver::~addin_driver()
{
    // Disconnecting comes first because it needs the pointer that release clears.
    if (connected_) disconnect();
    if (addin_) release();
}

HRESULT addin_driver::load()
{
    // Stays the result when an add-in is already loaded, so a second load neither replaces nor
    // leaks the first.
    HRESULT hr = E_UNEXPECTED;
    if (!addin_) {
        CLSID clsid{};
        hr = CLSIDFromProgID(addin_progid, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__IDTExtensibility2,
                                  reinterpret_cast<void**>(&addin_));
    }
    trace(L"addin load -> " + hresult_text(hr));
    return hr;
}

HRESULT addin_driver::connect(IDispatch* application)
{
    HRESULT hr = E_POINTER;
    if (addin_) {
        custom_array custom;
        hr = addin_->OnConnection(application, 0, nullptr, custom.get());
        if (SUCCEEDED(hr)) connected_ = true;
    }
    trace(L"addin OnConnection -> " + hresult_text(hr));
    return hr;
}

HRESULT addin_driver::disconnect()
{
    HRESULT hr = E_POINTER;
    if (addin_) {
        custom_array custom;
        hr = addin_->OnDisconnection(0, custom.get());
        // Cleared even when the call failed, so the destructor does not disconnect a second time.
        connected_ = false;
    }
    trace(L"addin OnDisconnection -> " + hresult_text(hr));
    return hr;
}

HRESULT addin_driver::release()
{
    if (!addin_) {
        trace(L"addin Release -> 0x80004003");
        return E_POINTER;
    }
    // The count shows whether others still hold the add-in; above 0 it outlives this call.
    // OnDisconnection is not called here, so a connected add-in has to be disconnected first.
    ULONG left = addin_->Release();
    addin_ = nullptr;
    connected_ = false;
    trace(L"addin Release -> " + std::to_wstring(left));
    return S_OK;
}

HRESULT addin_driver::unload()
{
    const std::wstring path = registered_server();
    // GetModuleHandleW adds no reference, so this look-up does not itself keep the DLL loaded.
    HMODULE module = path.empty() ? nullptr : GetModuleHandleW(path.c_str());
    HRESULT hr = E_FAIL;
    if (module) {
        using can_unload = HRESULT(WINAPI*)();
        auto query =
            reinterpret_cast<can_unload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        hr = query ? query() : E_NOTIMPL;
        // S_FALSE is spelled out here because hresult_text would give 0x00000001.
        trace(L"addin DllCanUnloadNow -> " + (hr == S_FALSE ? std::wstring(L"S_FALSE") : hresult_text(hr)));
    } else {
        trace(L"addin DllCanUnloadNow -> not loaded");
    }
    // A delay of 0 asks COM to free unused DLLs now rather than after its usual wait. The handle
    // above may be stale afterwards, so the next line looks the path up again.
    CoFreeUnusedLibrariesEx(0, 0);
    trace(std::wstring(L"addin module ") +
          (!path.empty() && GetModuleHandleW(path.c_str()) ? L"still loaded" : L"unloaded"));
    return hr;
}

std::wstring addin_driver::state() const
{
    return connected_ ? L"connected" : addin_ ? L"loaded" : L"not loaded";
}

} // namespace outlook_host
