# Fails unless a DLL exports exactly the expected names, as they stand (no decoration
# added: a name such as "FreeProws@4" is expected literally).
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<file.dll> -DEXPECTED=<name;name...> -P check_exports.cmake
# (or include() it after setting `expected`).
if(DEFINED EXPECTED)
  set(expected ${EXPECTED})
endif()
list(SORT expected)

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
endif()
# The name table follows its heading, one "[   3] name" line per name.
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
if(NOT "${names}" STREQUAL "${expected}")
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${names}\nexpected:\n  ${expected}")
endif()
list(LENGTH expected count)
message(STATUS "exports of ${LIBRARY}: the ${count} expected names")
