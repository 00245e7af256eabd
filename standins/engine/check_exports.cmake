# Fails unless the library exports exactly the engine's twenty entry points, undecorated.
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<Dulmaric.dll> -P check_exports.cmake
set(expected
  DULM_activate_protection DULM_cancel_updating DULM_close DULM_connect
  DULM_deactivate_protection DULM_delete_log_file DULM_delete_quarantine_items
  DULM_get_engine_state DULM_get_quarantine_items DULM_restore_and_exclude_quarantine_items
  DULM_restore_quarantine_items DULM_scan_object DULM_set_default_exts DULM_set_engine_settings
  DULM_set_exclusions DULM_set_schedule_settings DULM_start_scanning DULM_start_updating
  DULM_stop_scanning DULM_stop_watch_service)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_exports.cmake")
