#include "log_files/log_file_removal.h"

#include "replay/log.h"

namespace log_files {

log_file_removal::log_file_removal(const std::wstring& name) : name_(name), start_(GetTickCount64())
{
    std::wstring reason;
    const std::wstring folder = get_log_dir_path(&reason);
    if (folder.empty()) throw L"Unable to access directory with log files: " + reason;
    path_ = folder + L"\\" + name;
}

bool log_file_removal::check(log_file_list& list) const
{
    if (GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only an absent file is gone: a name the system refuses or a file it cannot
        // read stays until the time-out says so.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            list.erase(name_);
            return true;
        }
    }
    if (GetTickCount64() - start_ < timeout_ms) return false;
    replay::log_error_w(
        L"ERROR: For unknown reason the log file %s was not removed by AV Engine Scanning Service.",
        name_.c_str());
    throw L"Unknown error while deleting " + name_ +
        L". Please inspect ScanService.log for error description.";
}

} // namespace log_files
