// Where the library takes the HTML engine from: the delay loader's hook and the check
// made before the first engine call.
#include "kst/html_engine_library.h"

#include <windows.h>

#include <delayimp.h>

#include <gtest/gtest.h>

#include "config/folders.h"
#include "replay/exception.h"

namespace {

// A "qlhtml.dll" with one entry point, built into a folder of its own beside this program.
std::wstring partial_engine_path()
{
    wchar_t path[MAX_PATH] = {};
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.rfind(L'\\') + 1) + L"partial_engine\\qlhtml.dll";
}

class module_holder {
public:
    explicit module_holder(HMODULE module) : module_(module) {}
    ~module_holder()
    {
        if (module_) FreeLibrary(module_);
    }
    module_holder(const module_holder&) = delete;
    module_holder& operator=(const module_holder&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// The library's folder is the folder of the module the settings were set up from.
class engine_folder : public ::testing::Test {
protected:
    void TearDown() override { config::init(GetModuleHandleW(nullptr)); }

    FARPROC hook(unsigned notification, const char* dll)
    {
        DelayLoadInfo info = {};
        info.cb = sizeof(info);
        info.szDll = dll;
        return __pfnDliNotifyHook2(notification, &info);
    }

    std::string load_error()
    {
        try {
            kst::html_engine_library engine;
        } catch (const replay::exception_w& e) {
            return e.message();
        }
        return "(loaded)";
    }
};

} // namespace

TEST_F(engine_folder, the_hook_loads_qlhtml_dll_from_the_library_folder_and_nothing_else)
{
    module_holder partial(LoadLibraryW(partial_engine_path().c_str()));
    ASSERT_NE(nullptr, partial.get());
    config::init(partial.get());
    kst::install_html_engine_hook();

    module_holder loaded(reinterpret_cast<HMODULE>(hook(dliNotePreLoadLibrary, "qlhtml.dll")));
    EXPECT_EQ(partial.get(), loaded.get()); // not the engine this program itself imports

    for (const char* other : {"QLHTML.DLL", "other.dll"})
        EXPECT_EQ(nullptr, hook(dliNotePreLoadLibrary, other));
    EXPECT_EQ(nullptr, hook(dliNotePreGetProcAddress, "qlhtml.dll"));
}

TEST_F(engine_folder, the_engine_must_be_there_with_every_entry_point)
{
    config::init(GetModuleHandleW(nullptr)); // the complete stand-in lies beside this program
    EXPECT_EQ("(loaded)", load_error());

    module_holder partial(LoadLibraryW(partial_engine_path().c_str()));
    ASSERT_NE(nullptr, partial.get());
    config::init(partial.get());
    const std::wstring wide_path = partial_engine_path();
    const std::string partial_path(wide_path.begin(), wide_path.end());
    EXPECT_EQ("the HTML layout engine " + partial_path + " has no entry point QlhSetCallback", load_error());

    config::init(GetModuleHandleW(L"kernel32.dll")); // a folder without the engine
    const std::string missing = load_error();
    EXPECT_EQ(0u, missing.find("the HTML layout engine cannot be loaded from ")) << missing;
    EXPECT_NE(std::string::npos, missing.find("\\qlhtml.dll: ")) << missing;
    EXPECT_EQ(std::string::npos, missing.find_first_of("\r\n")) << missing;
}
