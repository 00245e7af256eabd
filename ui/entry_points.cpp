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

BOOL attach(HMODULE module)
{
    kst::install_html_engine_hook();
    try {
        config::init_module(module);
        replay::setup_file_log(library_log(), L"Configurator", config::user_data_folder());
        replay::log_info("%s", "");
        replay::log_info("%s", "");
        replay::log_info("library loaded");
        loaded = true;
        return TRUE;
    } catch (...) {
        try {
            replay::destroy_file_log(library_log());
        } catch (...) {
        }
        MessageBoxW(nullptr,
                    L"Important configuration files are missing, please run installer in the repair mode.",
                    module_file_name(module).c_str(), MB_ICONERROR);
        return FALSE;
    }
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
