// KSOLTool.dll: the security library's stand-in as COM sees it. It registers the three
// "KSOLTOOL" classes and, when the add-in creates one, has the Outlook host create the
// object (the one lookup it makes: the host program's OutlookHostCreateLibraryObject). In
// any other process it creates nothing.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "com/outlook_api.h"

namespace {

struct library_class {
    const wchar_t* progid;
    const wchar_t* description;
    CLSID clsid;
};

// DllGetClassObject() pairs these entries with its factories by position, so a new class needs a
// factory at the same index and a higher loop bound there.
const library_class classes[] = {
    {outlook_api::progid_MAPIUtils,
     L"KSOLTOOL MAPIUtils",
     {0x9E7AEE4C, 0x40DF, 0x4047, {0xAB, 0x1B, 0xD3, 0xDE, 0xDD, 0x9F, 0x79, 0x29}}},
    {outlook_api::progid_RDOSession,
     L"KSOLTOOL RDOSession",
     {0x2005D9FA, 0xCE1B, 0x4C20, {0x94, 0x93, 0xDB, 0x0D, 0xB3, 0x7B, 0xCC, 0xCB}}},
    {outlook_api::progid_SafeMailItem,
     L"KSOLTOOL SafeMailItem",
     {0x674E4B14, 0x40BD, 0x4B54, {0x83, 0x26, 0xF4, 0x91, 0xE3, 0xEB, 0x8D, 0x80}}},
};

HINSTANCE this_module = nullptr;
// One count for the whole DLL: references to any factory plus LockServer locks. One of each makes
// 2, and the DLL stays loaded until both are given back.
volatile LONG locks = 0;

using create_function = HRESULT(__cdecl*)(const wchar_t* progid, IUnknown* outer, REFIID iid, void** object);

// The factories are static objects, so Release() deletes nothing, and the counts returned are the
// DLL's total and not those of one factory.
class factory : public IClassFactory {
public:
    explicit factory(const wchar_t* progid) : progid_(progid) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            // The caller receives a counted reference, which also keeps the DLL loaded.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&locks)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&locks)); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // A null module name means the program's own executable, so the export is looked up there
        // and not in this DLL. The function type must match the export's signature and calling
        // convention exactly.
        auto create = reinterpret_cast<create_function>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(nullptr), "OutlookHostCreateLibraryObject")));
        return create ? create(progid_, outer, iid, object) : CO_E_SERVER_EXEC_FAILURE;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? InterlockedIncrement(&locks) : InterlockedDecrement(&locks);
        return S_OK;
    }

private:
    const wchar_t* progid_;
};

std::wstring guid_text(const GUID& guid)
{
    // The text with its braces takes 38 characters and a terminator, so it fits. Registry keys
    // under CLSID need the braces.
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

// A null name sets the key's default value. An existing key is opened and its value replaced; the
// result is a Win32 error code, 0 for success.
LONG set_key(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    LONG error =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    // The size is in bytes and includes the terminator: "Apartment" has 9 characters and takes 20
    // bytes.
    error = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return error;
}

std::wstring module_path()
{
    wchar_t path[MAX_PATH] = {};
    // The DLL's own handle is needed here, as a null one would give the path of the program that
    // loaded it, such as the registration tool.
    GetModuleFileNameW(this_module, path, MAX_PATH);
    return path;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Kept for module_path(), which needs it at registration.
    if (reason == DLL_PROCESS_ATTACH) this_module = instance;
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    static factory factories[] = {factory(classes[0].progid), factory(classes[1].progid),
                                  factory(classes[2].progid)};
    if (!object) return E_POINTER;
    *object = nullptr;
    // The factory's QueryInterface() takes the reference for the caller and refuses interfaces
    // other than IUnknown and IClassFactory.
    for (size_t i = 0; i < 3; ++i)
        if (IsEqualCLSID(clsid, classes[i].clsid)) return factories[i].QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // S_OK lets COM unload the DLL. Objects made through a factory are not counted here, since
    // their code is in the host program.
    return locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    const std::wstring path = module_path();
    for (const library_class& c : classes) {
        const std::wstring clsid = guid_text(c.clsid);
        const std::wstring key = L"CLSID\\" + clsid;
        // The ProgID key leads to the CLSID, and the CLSID key leads to this DLL's path. After a
        // failure the remaining steps are skipped, and keys already written stay.
        LONG error = set_key(c.progid, nullptr, c.description);
        if (!error) error = set_key(std::wstring(c.progid) + L"\\CLSID", nullptr, clsid);
        if (!error) error = set_key(key, nullptr, c.description);
        if (!error) error = set_key(key + L"\\ProgID", nullptr, c.progid);
        if (!error) error = set_key(key + L"\\InprocServer32", nullptr, path);
        // With this model a single-threaded apartment, such as the host's main thread, calls the
        // factory directly without a proxy.
        if (!error) error = set_key(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        if (error) return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    for (const library_class& c : classes) {
        // Results are ignored, so keys that are already gone do not make unregistering fail.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, c.progid);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + guid_text(c.clsid)).c_str());
    }
    return S_OK;
}
