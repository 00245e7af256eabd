#include "kst/common_controls.h"

#include <windows.h>

#include <commctrl.h>

#include <mutex>

#include "replay/log.h"

namespace kst {

void prepare_common_controls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Found at run time: an import would load the library (and its window classes and
        // themes) with this library, before the window's first paint.
        using init_function = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const HMODULE library = LoadLibraryW(L"comctl32.dll");
        const auto init = library ? reinterpret_cast<init_function>(reinterpret_cast<void*>(
                                        GetProcAddress(library, "InitCommonControlsEx")))
                                  : nullptr;
        INITCOMMONCONTROLSEX controls = {};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_WIN95_CLASSES;
        if (!init || !init(&controls)) replay::log_error("the common controls could not be initialised");
        if (!LoadLibraryW(L"RichEd20.dll"))
            replay::log_error("RichEd20.dll could not be loaded (%u)", static_cast<unsigned>(GetLastError()));
    });
}

} // namespace kst
