/*
 * Serves URLs with the "suite:" prefix from a folder below the common application data and passes
 * the others to the next loader, if there is one.
 */
#include "suite_resources/loader.h"

#include <shlobj.h>

#include "config/folders.h"
#include "replay/exception.h"

namespace suite_resources {
namespace {

const std::wstring suite_prefix = L"suite:";

std::wstring launcher_data_folder()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        throw replay::exception("suite_resources::loader: SHGetFolderPath failed");
    return std::wstring(folder) + L"\\" + config::brand_folder_name() + L"\\Lunedra";
}

} // namespace

loader::loader(qlhtml::loader* next) : next_(next), folder_loader_(launcher_data_folder()) {}

int loader::load(const std::wstring& url, std::vector<unsigned char>& bytes)
{
    // Case-sensitive; "suite:a.png" asks the folder loader for "a.png", and its result is final,
    // without falling back to next_.
    if (url.compare(0, suite_prefix.size(), suite_prefix) == 0)
        return folder_loader_.load(url.substr(suite_prefix.size()), bytes);
    return next_ ? next_->load(url, bytes) : 0;
}

} // namespace suite_resources
