/*
 * Works out the product's names and folders at start-up and hands out copies from one shared
 * struct. init_module stores the two names from the string resources and then calls init, which
 * builds the data folders from them, so the names must be there first. The getters take no lock
 * and give empty strings until start-up has run.
 */
#include "config/folders.h"

#include <shlobj.h>

#include "replay/exception.h"

namespace config {
namespace {

struct folders {
    std::wstring brand_name;
    std::wstring display_name;
    std::wstring module_folder;
    std::wstring module_file_name;
    std::wstring machine_folder;
    std::wstring user_folder;
};

// Written only by init_module/init at start-up, before other threads read it.
folders& values()
{
    // Constructed on first use, so it is ready whenever the first caller comes.
    static folders v;
    return v;
}

std::wstring load_resource_string(HMODULE module, UINT id)
{
    wchar_t buffer[MAX_PATH] = {};
    int length = LoadStringW(module, id, buffer, MAX_PATH);
    // LoadStringW returns 0 for a missing string and for an empty one, so both throw; a text that
    // does not fit the buffer is cut.
    if (length == 0) throw replay::exception("resource string %d is not found", static_cast<int>(id));
    return std::wstring(buffer, length);
}

} // namespace

void init_module(HMODULE module)
{
    values().brand_name = load_resource_string(module, 2001);
    values().display_name = load_resource_string(module, 2002);
    init(module);
}

void init(HMODULE module)
{
    folders& v = values();
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) throw replay::exception_w(L"Error. config::init. GetModuleFileName return 0.");
    std::wstring module_path(path, length);
    // "C:\Apps\tool.dll" splits into "C:\Apps\" and "tool.dll"; the folder keeps its backslash so
    // that file names can be appended directly.
    const size_t slash = module_path.rfind(L'\\');
    v.module_folder = slash == std::wstring::npos ? std::wstring() : module_path.substr(0, slash + 1);
    v.module_file_name = slash == std::wstring::npos ? module_path : module_path.substr(slash + 1);

    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        throw replay::exception_w(L"Error. config::init. Can not find CSIDL_COMMON_APPDATA.");
    const std::wstring common_base = std::wstring(folder) + L"\\";
    // With brand "B" and display name "D" this is "B\D\", the tail shared by the machine and the
    // user folder.
    const std::wstring names = v.brand_name + L"\\" + v.display_name + L"\\";
    v.machine_folder = common_base + names;

    // Without a per-user folder the user's files live beside the machine's.
    std::wstring user_base = common_base;
    folder[0] = L'\0';
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        user_base = std::wstring(folder) + L"\\";
    v.user_folder = user_base + names;
}

std::wstring brand_folder_name()
{
    return values().brand_name;
}
std::wstring product_name()
{
    return values().display_name;
}
std::wstring module_folder()
{
    return values().module_folder;
}
std::wstring module_file_name()
{
    return values().module_file_name;
}
std::wstring user_data_folder()
{
    return values().user_folder;
}
std::wstring common_data_folder()
{
    return values().machine_folder;
}
std::wstring product_cfg_path()
{
    return values().user_folder + L"product.cfg";
}
std::wstring product_sys_cfg_path()
{
    return values().machine_folder + L"product_sys.cfg";
}
std::wstring suite_cfg_path()
{
    return values().machine_folder + L"suite.cfg";
}

} // namespace config
