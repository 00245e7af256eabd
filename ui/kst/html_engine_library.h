#pragma once
// Where the HTML layout engine comes from. The library imports qlhtml.dll with delayed
// loading, because the host program may live in another folder: the delay loader's hook
// loads it from the library's own folder. A DLL or entry point that the delay loader
// cannot find raises a structured exception that C++ cannot catch, so the main view
// loads and checks the engine before its first call.
#include <windows.h>

#include <string>

namespace kst {

// Puts the delay loader's hook in place; called when the library is loaded.
void install_html_engine_hook();

// One reference to "<library folder>qlhtml.dll", held while the object lives.
class html_engine_library {
public:
    // Throws replay::exception_w naming the path when the DLL cannot be loaded or lacks
    // one of the entry points of the engine's export list (qlhtml.def), all of which
    // the library imports.
    html_engine_library();
    ~html_engine_library();
    html_engine_library(const html_engine_library&) = delete;
    html_engine_library& operator=(const html_engine_library&) = delete;

    static std::wstring path();

private:
    HMODULE module_ = nullptr;
};

} // namespace kst
