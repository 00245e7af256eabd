#include "tray/exec.h"

#include <windows.h>
#include <shlobj.h>

#include "replay/log.h"
#include "util/process.h"

namespace tray {

std::wstring tray_program_path()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::wstring();
    return std::wstring(folder) + L"\\Vantors" + L"\\Corvane\\cnproTray.exe";
}

void exec(const TrayMsg& message)
{
    const std::wstring path = tray_program_path();
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        replay::log_error_w(L"ERROR: tray::exec: tray executable %s doesn't exist or isn't accessible",
                            path.c_str());
        return;
    }
    util::run_command_line(L"\"" + path + L"\" " + message.get_command_line());
}

} // namespace tray
