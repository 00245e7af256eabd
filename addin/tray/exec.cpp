/*
 * Looks up the tray program's path afresh for each message, checks that something exists there,
 * and hands the quoted path and the message's text to the process launcher.
 */
#include "tray/exec.h"

#include <windows.h>
#include <shlobj.h>

#include "replay/log.h"
#include "util/process.h"

namespace tray {

std::wstring tray_program_path()
{
    // The product is a 32-bit one: a 64-bit add-in finds it in the 32-bit folder too.
#ifdef _WIN64
    const int program_files = CSIDL_PROGRAM_FILESX86;
#else
    const int program_files = CSIDL_PROGRAM_FILES;
#endif
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, program_files, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::wstring();
    return std::wstring(folder) + L"\\Vantors" + L"\\Corvane\\cnproTray.exe";
}

void exec(const TrayMsg& message)
{
    const std::wstring path = tray_program_path();
    // An empty path means the folder lookup failed; it takes the same logged exit as a missing
    // file.
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        replay::log_error_w(L"ERROR: tray::exec: tray executable %s doesn't exist or isn't accessible",
                            path.c_str());
        return;
    }
    // The quotes keep a folder name with blanks in one argument.
    util::run_command_line(L"\"" + path + L"\" " + message.get_command_line());
}

} // namespace tray
