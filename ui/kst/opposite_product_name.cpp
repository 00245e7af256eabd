/*
 * Finds the other edition's name for use in texts, trying two sources in turn. The registry value
 * under this suite's product id comes first; if reading it throws, the name is taken from the
 * folder in the path of the other suite's file. If that fails too, the result is an empty string,
 * so callers must be ready for one.
 */
#include "kst/opposite_product_name.h"

#include <vector>

#include "config/folders.h"
#include "config/product_sys.h"
#include "config/suite.h"
#include "replay/log.h"
#include "replay/registry2_key.h"

namespace kst {

// Returns the folder that directly holds the file: "C:\Suites\Alpha\suite.cfg" splits into four
// parts and gives "Alpha". At least three parts are required, so "C:\suite.cfg" gives an empty
// string and not the drive "C:".
std::wstring opposite_name_from_suite_file(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find(L'\\', start);
        // Without a further backslash the rest of the path is the last part; an empty path
        // therefore still gives one, empty, part.
        parts.push_back(path.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start));
        if (slash == std::wstring::npos) break;
        start = slash + 1;
    }
    return parts.size() >= 3 ? parts[parts.size() - 2] : std::wstring();
}

std::wstring opposite_product_name()
{
    // A failure here is not logged, as the second source is still to be tried; only when that
    // fails as well is an exception logged.
    try {
        const std::wstring key = L"SOFTWARE\\" + config::brand_folder_name() + L"\\" +
                                 config::suite(config::suite_cfg_path()).product_id();
        const replay::registry2_key root = replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE);
        return replay::registry2_key::open_subkey(root, key, false)
            .get_string(L"OppositeProductForTranslations");
    } catch (...) {
    }
    try {
        return opposite_name_from_suite_file(
            config::product_sys(config::product_sys_cfg_path()).suite_opposite_file_name());
    } catch (...) {
        replay::log_exception("opposite_product_name");
        return std::wstring();
    }
}

} // namespace kst
