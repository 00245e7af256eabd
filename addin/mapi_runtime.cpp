#include "mapi_runtime.h"

#include <vector>

#include "replay/exception.h"
#include "replay/unicode.h"

namespace {

const wchar_t outlook_client_key[] = L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook";

// Outlook's mail-client key, opened for reading only: a reader never creates it.
class client_key {
public:
    client_key()
    {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, outlook_client_key, 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~client_key()
    {
        if (key_) RegCloseKey(key_);
    }
    client_key(const client_key&) = delete;
    client_key& operator=(const client_key&) = delete;

    // A string value (an expandable one expanded) of at most `limit` bytes; false when it is
    // missing, of another type or larger.
    bool wide_string(const wchar_t* name, DWORD limit, std::wstring& value) const
    {
        std::vector<wchar_t> buffer(limit / sizeof(wchar_t) + 1, L'\0');
        DWORD size = limit;
        if (!key_ ||
            RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
            return false;
        value = buffer.data();
        return true;
    }
    // A narrow value of the type (a multi-string keeps its inner terminators), at most
    // `limit` bytes; false when it is missing, of another type or larger.
    bool narrow_value(const char* name, DWORD type_flag, DWORD limit, std::string& value) const
    {
        std::vector<char> buffer(limit + 2, '\0');
        DWORD size = limit;
        if (!key_ ||
            RegGetValueA(key_, nullptr, name, type_flag, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
            return false;
        value.assign(buffer.data(), size);
        value.append(2, '\0'); // terminated as both kinds of string
        return true;
    }

private:
    HKEY key_ = nullptr;
};

std::wstring system_folder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

} // namespace

mapi_binding::~mapi_binding()
{
    if (module_) FreeLibrary(module_);
}

void mapi_binding::hold(HMODULE module)
{
    if (module_) FreeLibrary(module_);
    module_ = module;
    for (FARPROC& entry : entries) entry = nullptr;
    bound = false;
}

bool mapi_component_path(std::wstring& path)
{
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const std::string system(folder, length);

    mapi_api::get_component_path get_path = nullptr;
    HMODULE stub = LoadLibraryA((system + "\\mapistub.dll").c_str());
    if (stub)
        get_path = reinterpret_cast<mapi_api::get_component_path>(
            reinterpret_cast<void*>(GetProcAddress(stub, mapi_api::get_component_path_name)));
    if (!get_path) {
        // The stub's function is looked for in MAPI itself when the stub lacks it. Neither
        // library is freed: their loads are never undone.
        HMODULE mapi = LoadLibraryA((system + "\\mapi32.dll").c_str());
        if (mapi)
            get_path = reinterpret_cast<mapi_api::get_component_path>(
                reinterpret_cast<void*>(GetProcAddress(mapi, mapi_api::get_component_path_name)));
    }
    if (!get_path) return false;

    const client_key key;
    std::string application_lcid, office_lcid, component;
    const bool has_application_lcid =
        key.narrow_value("MSIApplicationLCID", RRF_RT_REG_MULTI_SZ, 1024, application_lcid);
    const bool has_office_lcid = key.narrow_value("MSIOfficeLCID", RRF_RT_REG_MULTI_SZ, 1024, office_lcid);
    key.narrow_value("MSIComponentID", RRF_RT_REG_SZ, 1024, component);
    const bool has_component = !component.empty() && component[0] != '\0';

    char found[MAX_PATH + 1] = {};
    BOOL done = FALSE;
    if (has_application_lcid && has_component)
        done = get_path(component.c_str(), application_lcid.c_str(), found, MAX_PATH, TRUE);
    if ((!done || !found[0]) && has_component) {
        found[0] = '\0';
        done = get_path(component.c_str(), has_office_lcid ? office_lcid.c_str() : nullptr, found, MAX_PATH,
                        TRUE);
    }
    if (!done || !found[0]) {
        found[0] = '\0';
        done = get_path(component.c_str(), nullptr, found, MAX_PATH, TRUE);
    }
    found[MAX_PATH] = '\0';
    if (!found[0]) return false;
    path = replay::unicode::to_wide(found, CP_ACP);
    return true;
}

bool load_mapi(mapi_binding& binding)
{
    std::wstring client_path;
    const bool has_client_path = client_key().wide_string(L"DLLPathEx", 16000, client_path);
    std::wstring component_path;
    mapi_component_path(component_path);

    HMODULE module = nullptr;
    if (!component_path.empty()) module = LoadLibraryW(component_path.c_str());
    // An unreadable DLLPathEx is not loaded by some other name, and MAPI itself only from
    // the system folder: a library found by the search order could be anyone's.
    if (!module && has_client_path && !client_path.empty()) module = LoadLibraryW(client_path.c_str());
    if (!module) {
        const std::wstring system = system_folder();
        if (!system.empty()) module = LoadLibraryW((system + L"\\mapi32.dll").c_str());
    }
    if (!module) return false;
    binding.hold(module);

    for (size_t i = 0; i < mapi_api::entry_count; ++i) {
        binding.entries[i] = GetProcAddress(module, mapi_api::entry_names[i]);
        if (!binding.entries[i]) return false;
    }
    binding.bound = true;
    return true;
}

mapi_runtime::mapi_runtime()
{
    if (!load_mapi(binding_)) throw replay::exception("mapi32.dll loading failed");
    mapi_api::init_record record{mapi_api::init_version, mapi_api::multithread_notifications};
    const auto initialize = reinterpret_cast<mapi_api::initialize>(
        reinterpret_cast<void*>(binding_.entries[mapi_api::initialize_index]));
    initialize_result_ = initialize(&record);
}

mapi_runtime::~mapi_runtime()
{
    if (binding_.bound) {
        const auto uninitialize = reinterpret_cast<mapi_api::uninitialize>(
            reinterpret_cast<void*>(binding_.entries[mapi_api::uninitialize_index]));
        uninitialize();
        binding_.bound = false;
    }
    binding_.hold(nullptr);
}
