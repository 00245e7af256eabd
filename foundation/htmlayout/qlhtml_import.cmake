# The outside HTML layout engine is imported from "qlhtml.dll" through libraries made from
# qlhtml.def: target qlhtml_import (ordinary imports) and target qlhtml_delay_import
# (delayed loading, for a library whose host may live in another folder: it binds the
# engine when first called, from where the library's delay-load hook says).
find_program(QLHTML_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool REQUIRED)
set(QLHTML_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/libqlhtml_import.a")
set(QLHTML_DELAY_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/libqlhtml_delay_import.a")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(QLHTML_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QLHTML_DLLTOOL_MACHINE i386)
endif()
add_custom_command(OUTPUT "${QLHTML_IMPORT_LIBRARY}" "${QLHTML_DELAY_IMPORT_LIBRARY}"
  COMMAND "${QLHTML_DLLTOOL}" -m ${QLHTML_DLLTOOL_MACHINE} -d "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
          -D qlhtml.dll -l "${QLHTML_IMPORT_LIBRARY}" -y "${QLHTML_DELAY_IMPORT_LIBRARY}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
  COMMENT "Import libraries of qlhtml.dll")
add_custom_target(qlhtml_import_library DEPENDS "${QLHTML_IMPORT_LIBRARY}" "${QLHTML_DELAY_IMPORT_LIBRARY}")
foreach(_kind qlhtml_import qlhtml_delay_import)
  add_library(${_kind} STATIC IMPORTED GLOBAL)
  add_dependencies(${_kind} qlhtml_import_library)
endforeach()
set_target_properties(qlhtml_import PROPERTIES IMPORTED_LOCATION "${QLHTML_IMPORT_LIBRARY}")
set_target_properties(qlhtml_delay_import PROPERTIES IMPORTED_LOCATION "${QLHTML_DELAY_IMPORT_LIBRARY}")
