# Fails unless the library exports exactly the engine's twenty entry points, undecorated.
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<Dulmaric.dll> -P check_exports.cmake
set(expected
  DULM_activate_protection DULM_cancel_updating DULM_close DULM_connect
  DULM_deactivate_protection DULM_delete_log_file DULM_delete_quarantine_items
  DULM_get_engine_state DULM_get_quarantine_items DULM_restore_and_exclude_quarantine_items
  DULM_restore_quarantine_items DULM_scan_object DULM_set_default_exts DULM_set_engine_settings
  DULM_set_exclusions DULM_set_schedule_settings DULM_start_scanning DULM_start_updating
  DULM_stop_scanning DULM_stop_watch_service)

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
endif()
# The name table follows its heading, one "[   3] DULM_connect" line per name.
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(names)
set(in_table FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "Ordinal/Name Pointer")
    set(in_table TRUE)
  elseif(in_table AND line MATCHES "^[ \t]*\\[[ 0-9]+\\][ \t]+([^ \t]+)")
    list(APPEND names "${CMAKE_MATCH_1}")
  elseif(in_table)
    set(in_table FALSE)
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${names}\nexpected:\n  ${expected}")
endif()
message(STATUS "exports of ${LIBRARY}: the twenty entry points, undecorated")
