# Every key the code looks up with a literal (translate(L"KEY")) must be listed in
# resources/Languages/keys.txt, whose keys the language-file test checks in both files.
# Usage: cmake -DSOURCE_DIR=<top> -P check_translation_keys.cmake
file(STRINGS "${SOURCE_DIR}/resources/Languages/keys.txt" _lines)
set(_known)
foreach(_l IN LISTS _lines)
  string(REGEX MATCH "^[^\t]+" _k "${_l}")
  list(APPEND _known "${_k}")
endforeach()

file(GLOB_RECURSE _sources "${SOURCE_DIR}/tray/*.cpp" "${SOURCE_DIR}/tray/*.h"
     "${SOURCE_DIR}/ui/*.cpp" "${SOURCE_DIR}/ui/*.h" "${SOURCE_DIR}/addin/*.cpp" "${SOURCE_DIR}/addin/*.h"
     "${SOURCE_DIR}/services/*.cpp" "${SOURCE_DIR}/services/*.h")
list(FILTER _sources EXCLUDE REGEX "/tests/")
set(_missing)
set(_count 0)
foreach(_f IN LISTS _sources)
  file(STRINGS "${_f}" _uses REGEX "translate\\(L?\"[A-Za-z0-9_]+\"")
  foreach(_u IN LISTS _uses)
    string(REGEX MATCHALL "translate\\(L?\"[A-Za-z0-9_]+\"" _calls "${_u}")
    foreach(_c IN LISTS _calls)
      string(REGEX REPLACE "translate\\(L?\"([A-Za-z0-9_]+)\"" "\\1" _key "${_c}")
      math(EXPR _count "${_count} + 1")
      if(NOT _key IN_LIST _known)
        list(APPEND _missing "${_key} (${_f})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_missing)
  list(JOIN _missing "\n  " _text)
  message(FATAL_ERROR "keys looked up in code but missing from the language files:\n  ${_text}")
endif()
message(STATUS "${_count} literal key lookups, all in keys.txt")
