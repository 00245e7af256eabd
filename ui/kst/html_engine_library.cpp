/*
 * Loads the layout engine from one full path and checks it before use. The hook answers the delay
 * loader and the class makes an explicit load; both take the file from path(), so they mean the
 * same DLL. The hook has to be in place before the first engine call, which is when the delay
 * loader asks.
 */
#include "kst/html_engine_library.h"

#include <delayimp.h>

#include <cstring>

#include "config/folders.h"
#include "replay/exception.h"
#include "util/strings.h"
#include "util/system_error.h"

namespace kst {
namespace {

const char engine_file_name[] = "qlhtml.dll";

FARPROC WINAPI delay_load_hook(unsigned notification, PDelayLoadInfo info)
{
    // Null leaves the loading to the delay loader.
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    if (std::strcmp(info->szDll, engine_file_name) != 0) return nullptr; // loaded by name as usual
    // For this notification the loader takes the result as a module handle, despite its type.
    return reinterpret_cast<FARPROC>(LoadLibraryW(html_engine_library::path().c_str()));
}

// Every entry point of the engine's export list, generated from qlhtml.def.
const char* const entry_points[] = {
#include "kst/html_engine_entry_points.inc"
};

} // namespace

void install_html_engine_hook()
{
    __pfnDliNotifyHook2 = delay_load_hook;
}

html_engine_library::html_engine_library()
{
    const std::wstring file = path();
    module_ = LoadLibraryW(file.c_str());
    if (!module_) {
        const std::wstring reason = util::trim_right(util::format_system_error(GetLastError()), L"\r\n ");
        throw replay::exception_w(L"the HTML layout engine cannot be loaded from %s: %s", file.c_str(),
                                  reason.c_str());
    }
    for (const char* name : entry_points) {
        if (GetProcAddress(module_, name)) continue;
        // A constructor that throws gets no destructor call, so the reference is given back here.
        FreeLibrary(module_);
        throw replay::exception_w(L"the HTML layout engine %s has no entry point %S", file.c_str(), name);
    }
}

html_engine_library::~html_engine_library()
{
    FreeLibrary(module_);
}

std::wstring html_engine_library::path()
{
    return config::module_folder() + L"qlhtml.dll";
}

} // namespace kst
