// Stand-in for Outlook's MAPI library: the ten entry points the add-in binds, exported
// under their names (the decorated ones literally, as MAPI exports them). MAPIInitialize,
// MAPIUninitialize and the library's unload are traced; the other entry points answer
// MAPI_E_NO_SUPPORT, traced too. Built a second time without "FreeProws@4" (a library the
// add-in must refuse).
#include <windows.h>

#include <string>

#include "mapi_api.h"
#include "trace.h"

namespace {

HMODULE self = nullptr;
const HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102);

HRESULT unsupported(const wchar_t* name)
{
    mapi_standin::trace(self, std::wstring(name) + L"() -> " + mapi_standin::hresult_text(MAPI_E_NO_SUPPORT));
    return MAPI_E_NO_SUPPORT;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
        mapi_standin::trace(self, L"loaded");
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        mapi_standin::trace(self, L"unloaded"); // freed, not the process ending
    }
    return TRUE;
}

HRESULT WINAPI MAPIInitialize(void* record)
{
    std::wstring text = L"MAPIInitialize(";
    if (record) {
        const auto* init = static_cast<const mapi_api::init_record*>(record);
        text += L"version " + std::to_wstring(init->version) + L", flags " + std::to_wstring(init->flags);
    } else {
        text += L"no record";
    }
    mapi_standin::trace(self, text + L") -> S_OK");
    return S_OK;
}

void WINAPI MAPIUninitialize()
{
    mapi_standin::trace(self, L"MAPIUninitialize()");
}

HRESULT WINAPI MAPILogonEx(ULONG_PTR, LPSTR, LPSTR, ULONG, void** session)
{
    if (session) *session = nullptr;
    return unsupported(L"MAPILogonEx");
}

HRESULT WINAPI MAPIAllocateBuffer(ULONG, void** buffer)
{
    if (buffer) *buffer = nullptr;
    return unsupported(L"MAPIAllocateBuffer");
}

ULONG WINAPI MAPIFreeBuffer(void*)
{
    unsupported(L"MAPIFreeBuffer");
    return 0;
}

HRESULT WINAPI standin_HrQueryAllRows(void*, void*, void*, void*, LONG, void** rows)
{
    if (rows) *rows = nullptr;
    return unsupported(L"HrQueryAllRows");
}

HRESULT WINAPI standin_HrThisThreadAdviseSink(void*, void** thread_sink)
{
    if (thread_sink) *thread_sink = nullptr;
    return unsupported(L"HrThisThreadAdviseSink");
}

HRESULT WINAPI standin_HrGetOneProp(void*, ULONG, void** value)
{
    if (value) *value = nullptr;
    return unsupported(L"HrGetOneProp");
}

HRESULT WINAPI standin_HrSetOneProp(void*, void*)
{
    return unsupported(L"HrSetOneProp");
}

#ifndef MAPI_STANDIN_WITHOUT_FREEPROWS
void WINAPI standin_FreeProws(void*)
{
    unsupported(L"FreeProws");
}
#endif

} // extern "C"
