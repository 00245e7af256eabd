/*
 * Starts files through the shell, finds the program's folder and supplies texts for system errors.
 * shell_start() reports a failure as a plain code. shell_open_file() builds on it and turns that
 * code into a log line and an exception, with the text from system_error_message(). No state is
 * kept between calls.
 */
#include "shell_utilities.h"

#include <windows.h>
#include <shellapi.h>

#include "replay/exception.h"
#include "replay/log.h"
#include "util/system_error.h"

unsigned long shell_start(const std::wstring& file, const std::wstring& parameters)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // The caller logs the failure with its reason; a box from the shell would both block
    // the tray's window and replace that reason with its own last error.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) ? 0 : GetLastError();
}

bool shell_open_file(const std::wstring& file, const std::wstring& parameters)
{
    replay::log_info_w(L"Executing file [%s] with parameters [%s] as administrator", file.c_str(),
                       parameters.c_str());
    if (const unsigned long error = shell_start(file, parameters)) {
        const std::wstring text = L"Failed to execute file [" + file + L"] with parameters [" + parameters +
                                  L"]. Error: [" + system_error_message(error) + L"]";
        // Passed through %s because a percent sign in a path would otherwise be read as a format.
        replay::log_error_w(L"%s", text.c_str());
        throw replay::exception_w(text);
    }
    return true;
}

std::wstring program_folder()
{
    wchar_t name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    // A name too long for the buffer is cut and its length given as MAX_PATH, so that value counts
    // as a failure too.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring path(name, length);
    const size_t slash = path.rfind(L'\\');
    // For example, C:\Suite\tray.exe gives C:\Suite.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring system_error_message(unsigned long code)
{
    return util::format_system_error(code);
}
