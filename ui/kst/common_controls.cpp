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
        INITCOMMONCONTROLSEX controls = {};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_WIN95_CLASSES;
        if (!InitCommonControlsEx(&controls))
            replay::log_error("the common controls could not be initialised");
        if (!LoadLibraryW(L"RichEd20.dll"))
            replay::log_error("RichEd20.dll could not be loaded (%u)", static_cast<unsigned>(GetLastError()));
    });
}

} // namespace kst
