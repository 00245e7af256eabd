/*
 * Fills an HTML template with a message and shows it through the notification library, and starts
 * the suite's messaging helper. show_notification logs whatever goes wrong and returns normally,
 * while the other functions let exceptions reach their caller. start_messaging_helper quotes the
 * configured data and passes it to run_msgsys, which compares it with the last argument under a
 * lock, so a repeat from either thread starts nothing.
 */
#include "tray_notification.h"

#include <windows.h>

#include <mutex>

#include "Notification/notification_api.h"
#include "config/folders.h"
#include "config/suite.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "shell_utilities.h"
#include "tray_log.h"
#include "util/process.h"

namespace {

const wchar_t placeholder[] = L"|MessageText|";
constexpr int notification_seconds = 10;

// The helper's last argument; the GUI thread and the settings watcher's thread share it.
std::mutex previous_lock;
// Starts empty, so an empty argument counts as a repeat even on the first call.
std::wstring previous_argument;

std::wstring html_folder()
{
    return program_folder() + L"\\HTML";
}

} // namespace

std::wstring load_notification_html(const std::wstring& message)
{
    const std::wstring path = html_folder() + L"\\tray_notification.html";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw replay::exception_w(L"cannot read the notification template %s", path.c_str());
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);

    // Line by line, each line followed by a line feed; one character per byte.
    std::wstring html;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed ends where the bytes end and still gains one: "a\r\nb"
        // becomes "a\nb\n".
        if (end == std::string::npos) end = bytes.size();
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') --stop;
        // The step through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, not
        // 0xFFE9.
        for (size_t i = start; i < stop; ++i)
            html += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        html += L'\n';
        start = end + 1;
    }
    const size_t at = html.find(placeholder);
    if (at == std::wstring::npos)
        throw replay::exception_w(L"the notification template %s has no %s", path.c_str(), placeholder);
    return html.replace(at, wcslen(placeholder), message);
}

void show_notification(const std::wstring& message)
{
    try {
        show_html_notification(load_notification_html(message).c_str(), html_folder().c_str(), L"",
                               notification_seconds);
    } catch (...) {
        replay::log_exception("show_tray_notification");
    }
}

void start_messaging_helper()
{
    const std::wstring data = config::suite(config::suite_cfg_path()).msg_system_data();
    if (!data.empty()) run_msgsys(util::quote_argument(data));
}

void run_msgsys(const std::wstring& argument)
{
    {
        std::lock_guard<std::mutex> lock(previous_lock);
        if (argument == previous_argument) {
            log_detail("run_msgsys. skeep running msgsys (command_line == previous_command_line).");
            return;
        }
        // Stored under the same lock as the comparison, so two threads with the same argument
        // cannot both get past it. The lock ends with this block, before the helper is started.
        previous_argument = argument;
    }
    const std::wstring program = config::suite(config::suite_cfg_path()).msgsys_path();
    util::run_command_line(util::make_command_line(program, argument));
}
