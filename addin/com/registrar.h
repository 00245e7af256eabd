#pragma once
// Runs the module's registration scripts: the subset of the registry script language that
// the add-in's scripts use. A script names keys under HKCR with an optional default text
// value, "val NAME = s 'text'" (or "d 'number'") values and nested keys; "NoRemove" keys
// stay on unregistration (only what the script lists inside them goes), "ForceRemove" keys
// are removed whole before they are written. %NAME% in a key, value or text is replaced
// ("%%" is a percent sign). A script is parsed whole before the registry is touched.
#include <windows.h>

#include <map>
#include <string>

namespace com {

class registrar {
public:
    void add_replacement(const std::wstring& name, const std::wstring& value);

    // The first failure (a syntax error is E_INVALIDARG, a registry error its code).
    HRESULT register_script(const std::wstring& script) const;
    HRESULT unregister_script(const std::wstring& script) const;
    // The module's resource of type "REGISTRY" (UTF-8 text).
    HRESULT run_resource(HMODULE module, UINT id, bool do_register) const;

private:
    HRESULT run(const std::wstring& script, bool do_register) const;

    std::map<std::wstring, std::wstring> replacements_;
};

} // namespace com
