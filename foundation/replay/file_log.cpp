#include "replay/file_log.h"

#include "util/directory.h"

#include <windows.h>

#include <memory>

#include "replay/log/file.h"
#include "replay/log/proxy.h"
#include "replay/log_dispatcher.h"
#include "util/string_format.h"

namespace replay {
namespace {

constexpr std::uint64_t file_log_max_size = 1024 * 1024;

// Creates the folder and every missing parent. A folder that cannot be made shows
// up as the log file's "CreateFile failed" error.
void create_folders(const std::wstring& folder)
{
    try {
        util::create_directory(folder, true);
    } catch (const std::exception&) {
    }
}

} // namespace

void setup_file_log(log_dispatcher& named_log, const std::wstring& name, const std::wstring& settings_folder)
{
    named_log.clear();
    std::wstring folder = settings_folder;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    folder += L"Logs";
    create_folders(folder);
    named_log.add_listener(std::make_unique<log::file>(folder + L"\\" + name, file_log_max_size, 1));
    auto proxy = std::make_unique<log::proxy>(
        named_log, util::string_printf("[%d] ", static_cast<int>(GetCurrentProcessId())));
    add_global_log_listener(proxy.release());
}

void destroy_file_log(log_dispatcher& named_log)
{
    try {
        shutdown_global_log();
    } catch (...) {
    }
    named_log.clear();
}

} // namespace replay
