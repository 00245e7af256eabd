/*
 * Finds an extension's description in two registry lookups, from extension to class and from class
 * to description, with a generic text when either yields nothing.
 */
#include "kst/file_type_description.h"

#include "replay/registry2_key.h"

namespace kst {
namespace {

// The default value of HKEY_CLASSES_ROOT\<path>; empty when there is none.
std::wstring default_value(const std::wstring& path)
{
    try {
        const replay::registry2_key root = replay::registry2_key::open_handle(HKEY_CLASSES_ROOT);
        return replay::registry2_key::open_subkey(root, path, false).get_string(std::wstring());
    } catch (const replay::registry2::generic&) {
        return std::wstring();
    }
}

} // namespace

std::wstring file_type_description(const std::wstring& extension)
{
    if (!extension.empty()) {
        // The extension comes without its dot: "txt" is looked up as ".txt", whose class is
        // typically "txtfile".
        const std::wstring type = default_value(L"." + extension);
        if (!type.empty()) {
            const std::wstring description = default_value(type);
            if (!description.empty()) return description;
        }
    }
    return L"." + extension + L" file";
}

} // namespace kst
