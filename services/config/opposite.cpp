/*
 * Finds the other edition's settings through the single path stored in product_sys.cfg. The suite
 * opens that path as it stands; the product takes only the folder name from it and puts that into
 * this edition's own product path.
 */
#include "config/opposite.h"

#include "config/folders.h"
#include "config/product_sys.h"
#include <vector>

namespace config {
namespace {

std::wstring opposite_suite_name()
{
    return product_sys(product_sys_cfg_path()).suite_opposite_file_name();
}

} // namespace

suite open_opposite_suite()
{
    const std::wstring name = opposite_suite_name();
    return suite(name.empty() ? std::wstring(L"nul") : name);
}

product open_opposite_product()
{
    // Split keeping empty fields: "...\<display name>\suite.cfg".
    std::vector<std::wstring> parts(1);
    for (wchar_t c : opposite_suite_name()) {
        if (c == L'\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // "C:\A\Other\suite.cfg" gives four parts, and the last but one, "Other", is the folder
    // wanted. An empty name gives one empty part and ends here.
    if (parts.size() <= 2 || parts[parts.size() - 2].empty()) return product(L"nul");
    std::wstring path = product_cfg_path();
    const std::wstring own = L"\\" + product_name() + L"\\";
    const size_t at = path.find(own);
    if (at != std::wstring::npos) path.replace(at, own.size(), L"\\" + parts[parts.size() - 2] + L"\\");
    return product(path);
}

} // namespace config
