// Entry points of the user-interface library (cnpro.dll / kspro.dll): loading and
// unloading, and the two exported functions the host program calls.
#include <windows.h>

#include <memory>
#include <string>

#include "config/folders.h"
#include "htmlayout_product/application.h"
#include "kst/application.h"
#include "kst/exception_reporter.h"
#include "kst/html_engine_library.h"
#include "replay/file_log.h"
#include "replay/log.h"
#include "replay/log_dispatcher.h"
#include "Toolkit/system_event_log.h"

namespace {

// The library's own log ("Configurator"), fed by the process log of this module.
replay::log_dispatcher& library_log()
{
    static replay::log_dispatcher log;
    return log;
}

// Set once the library has loaded completely: only then is there anything to undo.
bool loaded = false;

std::wstring module_file_name(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring name(path, length);
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

const wchar_t missing_configuration[] =
    L"Important configuration files are missing, please run installer in the repair mode.";

// Set when the settings names or folders could not be had at load. No window may be
// shown under the loader lock, so the library loads and create_application refuses
// with the box.
bool configuration_missing = false;
HMODULE library_module = nullptr;

// The library's log; when its file cannot be set up (its folder unusable) the lines go
// to the event log, as the tray's do, and the library loads all the same.
void setup_library_log()
{
    try {
        replay::setup_file_log(library_log(), L"Configurator", config::user_data_folder());
    } catch (...) {
        replay::destroy_file_log(library_log());
        try {
            replay::add_global_log_listener(
                std::make_unique<Toolkit::system_event_log>(config::brand_folder_name()).release());
        } catch (...) {
            return; // no log at all: the library works without one
        }
        kst::report_exception("setup_file_log");
    }
}

BOOL attach(HMODULE module)
{
    library_module = module;
    kst::install_html_engine_hook();
    try {
        config::init_module(module);
    } catch (...) {
        configuration_missing = true;
        return TRUE;
    }
    try {
        setup_library_log();
        replay::log_info("%s", "");
        replay::log_info("%s", "");
        replay::log_info("library loaded");
    } catch (...) {
    }
    loaded = true;
    return TRUE;
}

void detach()
{
    if (!loaded) return;
    loaded = false;
    try {
        replay::log_info("library detached");
        replay::destroy_file_log(library_log());
    } catch (...) {
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) return attach(instance);
    if (reason == DLL_PROCESS_DETACH) detach();
    return TRUE;
}

htmlayout_product::application* create_application()
{
    if (configuration_missing) {
        MessageBoxW(nullptr, missing_configuration, module_file_name(library_module).c_str(), MB_ICONERROR);
        return nullptr;
    }
    try {
        // The host owns it from here on and gives it back through shutdown_application.
        return std::make_unique<kst::application>().release();
    } catch (...) {
        kst::report_exception("create_application");
        MessageBoxW(nullptr, L"Failed to load configurator. Check log files for details.",
                    config::product_name().c_str(), MB_ICONERROR);
        return nullptr;
    }
}

void shutdown_application(htmlayout_product::application* application)
{
    try {
        std::unique_ptr<htmlayout_product::application> owned(application);
    } catch (...) {
        kst::report_exception("shutdown_application");
    }
}
