// Entry point of the tray program (cnproTray.exe / ksproTray.exe).
#include <windows.h>

#include <string>

#include "replay/com_apartment.h"
#include "config/folders.h"
#include "config/product_sys.h"
#include "config/suite.h"
#include "main_controller.h"
#include "replay/log.h"
#include "tray_startup.h"

namespace {

// The program's file name without its folder: the caption when the names are missing.
std::wstring program_file_name()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring name(path, length);
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR command_line, int /*show*/)
{
    try {
        config::init_module(instance);
    } catch (...) {
        MessageBoxW(nullptr,
                    L"Important configuration files are missing, please run installer in the repair mode.",
                    program_file_name().c_str(), MB_ICONERROR);
        return 1;
    }

    int exit_code = 1;
    try {
        initialize_tray_log();
        // The installer version check drives the installer's automation object on this thread.
        replay::com_apartment com;
        if (FAILED(com.result()))
            replay::log_error("CoInitializeEx failed: 0x%08x", static_cast<unsigned>(com.result()));
        const std::wstring line = command_line ? command_line : L"";
        if (create_tray_mutex()) {
            // No running tray, or a command line that could not be handed over: the exit
            // code says so.
            exit_code = forward_command_line_to_running_tray(line) ? 0 : 1;
        } else {
            // Reading loads each file; an unreadable one ends start-up here.
            config::product_sys(config::product_sys_cfg_path()).suite_opposite_file_name();
            config::suite(config::suite_cfg_path()).product_id();
            main_controller controller(instance, line);
            exit_code = 0;
        }
    } catch (...) {
        replay::log_exception("failed to load application:");
        MessageBoxW(nullptr, L"Failed to load tray application. Check log files for details.",
                    config::product_name().c_str(), MB_ICONERROR);
    }

    try {
        replay::shutdown_global_log();
    } catch (...) {
    }
    return exit_code;
}
