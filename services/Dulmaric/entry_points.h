#pragma once
// The process-wide table of the engine library's entry points, filled by each
// Dulmaric::Loader, and the checked way to call them.
#include <windows.h>

#include "Dulmaric/dulmaric_api.h"

namespace Dulmaric {

struct entry_points {
    DULM_connect_fn DULM_connect = nullptr;
    DULM_close_fn DULM_close = nullptr;
    DULM_get_engine_state_fn DULM_get_engine_state = nullptr;
    DULM_activate_protection_fn DULM_activate_protection = nullptr;
    DULM_deactivate_protection_fn DULM_deactivate_protection = nullptr;
    DULM_set_engine_settings_fn DULM_set_engine_settings = nullptr;
    DULM_set_exclusions_fn DULM_set_exclusions = nullptr;
    DULM_set_default_exts_fn DULM_set_default_exts = nullptr;
    DULM_get_quarantine_items_fn DULM_get_quarantine_items = nullptr;
    DULM_restore_quarantine_items_fn DULM_restore_quarantine_items = nullptr;
    DULM_delete_quarantine_items_fn DULM_delete_quarantine_items = nullptr;
    DULM_restore_and_exclude_quarantine_items_fn DULM_restore_and_exclude_quarantine_items = nullptr;
    DULM_start_scanning_fn DULM_start_scanning = nullptr;
    DULM_stop_scanning_fn DULM_stop_scanning = nullptr;
    DULM_scan_object_fn DULM_scan_object = nullptr;
    DULM_start_updating_fn DULM_start_updating = nullptr;
    DULM_cancel_updating_fn DULM_cancel_updating = nullptr;
    DULM_set_schedule_settings_fn DULM_set_schedule_settings = nullptr;
    DULM_delete_log_file_fn DULM_delete_log_file = nullptr;
    DULM_stop_watch_service_fn DULM_stop_watch_service = nullptr;
};

// A copy of the table as the newest loader bound it; all null while no loader lives.
entry_points bound_entry_points();

// Result codes 1, 2 and 3 throw replay::exception_w with their texts; every other code
// counts as success (codes other than 0 are logged).
void check_engine_result(INT32 result);

// Logs that the library does not export `name` and throws the text of a failed operation.
[[noreturn]] void throw_unbound(const char* name);

// Calls a bound entry point and checks its result; an unbound one fails the operation
// without being called.
template <class Function, class... Arguments>
void invoke(Function entry_points::*entry, const char* name, Arguments... arguments)
{
    Function function = bound_entry_points().*entry;
    if (!function) throw_unbound(name);
    check_engine_result(function(arguments...));
}

} // namespace Dulmaric
