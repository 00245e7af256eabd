/*
 * Loads the engine library, looks up its entry points by name and publishes them in one table
 * shared by the process. Constructing a Loader fills the table and destroying the last one clears
 * it; bound_entry_points hands out copies in between. The lock guards both the table and the count
 * of loaders.
 */
#include "Dulmaric/Loader.h"

#include <shlobj.h>

#include "Dulmaric/entry_points.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/mutex.h"
#include "replay/scope.h"

namespace Dulmaric {
namespace {

struct binding_table {
    replay::mutex lock;
    entry_points table;
    int loaders = 0; // once none is left the library may be gone: the table is cleared
};

// A function-local static is built on first use, so the table also works for callers that run
// during static initialization.
binding_table& binding()
{
    static binding_table t;
    return t;
}

// A missing export leaves the slot null and does not stop the loading; invoke throws later, when
// that operation is called.
template <class Function> void bind(HMODULE module, Function& slot, const char* name)
{
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!slot) replay::log_error("Dulmaric.dll does not export %s", name);
}

} // namespace

// The copy does not keep the library loaded: its pointers may be called only while a Loader lives.
entry_points bound_entry_points()
{
    replay::scope guard(binding().lock);
    return binding().table;
}

// The altered search path makes Windows look for the library's own dependencies in its folder
// first, which needs an absolute path. A throw here skips the destructor, so the count of loaders
// stays right.
Loader::Loader(const std::wstring& library_path)
    : module_(LoadLibraryExW(library_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
{
    if (!module_)
        throw replay::exception_w(L"Dulmaric.dll is not found. errCode %d", static_cast<int>(GetLastError()));

    // Filled locally and published in one assignment under the lock, so readers do not see a
    // half-bound table.
    entry_points t;
    bind(module_, t.DULM_connect, "DULM_connect");
    bind(module_, t.DULM_close, "DULM_close");
    bind(module_, t.DULM_get_engine_state, "DULM_get_engine_state");
    bind(module_, t.DULM_activate_protection, "DULM_activate_protection");
    bind(module_, t.DULM_deactivate_protection, "DULM_deactivate_protection");
    bind(module_, t.DULM_set_engine_settings, "DULM_set_engine_settings");
    bind(module_, t.DULM_set_exclusions, "DULM_set_exclusions");
    bind(module_, t.DULM_set_default_exts, "DULM_set_default_exts");
    bind(module_, t.DULM_get_quarantine_items, "DULM_get_quarantine_items");
    bind(module_, t.DULM_restore_quarantine_items, "DULM_restore_quarantine_items");
    bind(module_, t.DULM_delete_quarantine_items, "DULM_delete_quarantine_items");
    bind(module_, t.DULM_restore_and_exclude_quarantine_items, "DULM_restore_and_exclude_quarantine_items");
    bind(module_, t.DULM_start_scanning, "DULM_start_scanning");
    bind(module_, t.DULM_stop_scanning, "DULM_stop_scanning");
    bind(module_, t.DULM_scan_object, "DULM_scan_object");
    bind(module_, t.DULM_start_updating, "DULM_start_updating");
    bind(module_, t.DULM_cancel_updating, "DULM_cancel_updating");
    bind(module_, t.DULM_set_schedule_settings, "DULM_set_schedule_settings");
    bind(module_, t.DULM_delete_log_file, "DULM_delete_log_file");
    bind(module_, t.DULM_stop_watch_service, "DULM_stop_watch_service");

    replay::scope guard(binding().lock);
    binding().table = t;
    ++binding().loaders;
}

Loader::~Loader()
{
    {
        // The last loader clears the table before FreeLibrary, so no new copy can hold pointers
        // into an unmapped library.
        replay::scope guard(binding().lock);
        if (--binding().loaders == 0) binding().table = entry_points();
    }
    FreeLibrary(module_);
}

std::wstring library_path()
{
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::wstring();
    return std::wstring(folder) + L"\\Ebrenwold\\Dulmaric\\Dulmaric.dll";
}

} // namespace Dulmaric
