/*
 * Holds the one module object, finds the DLL's path and supplies the APPID replacement.
 */
#include "com/CKSOutlookModule.h"

#include "com/registrar.h"

void CKSOutlookModule::add_common_replacements(com::registrar& registrar) const
{
    registrar.add_replacement(L"APPID", app_id);
}

std::wstring CKSOutlookModule::module_path() const
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut: 260 of 260 characters leads to
        // a retry with 520.
        DWORD length = GetModuleFileNameW(instance_, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

CKSOutlookModule& the_module()
{
    static CKSOutlookModule module;
    return module;
}
