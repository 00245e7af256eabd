# The outside HTML layout engine is imported from "qlhtml.dll" through an import library
# made from qlhtml.def; target qlhtml_import.
find_program(QLHTML_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool REQUIRED)
set(QLHTML_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/libqlhtml_import.a")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(QLHTML_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QLHTML_DLLTOOL_MACHINE i386)
endif()
add_custom_command(OUTPUT "${QLHTML_IMPORT_LIBRARY}"
  COMMAND "${QLHTML_DLLTOOL}" -m ${QLHTML_DLLTOOL_MACHINE} -d "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
          -D qlhtml.dll -l "${QLHTML_IMPORT_LIBRARY}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
  COMMENT "Import library of qlhtml.dll")
add_custom_target(qlhtml_import_library DEPENDS "${QLHTML_IMPORT_LIBRARY}")
add_library(qlhtml_import STATIC IMPORTED GLOBAL)
set_target_properties(qlhtml_import PROPERTIES IMPORTED_LOCATION "${QLHTML_IMPORT_LIBRARY}")
add_dependencies(qlhtml_import qlhtml_import_library)

# The same imports with delayed loading (target qlhtml_delay_import), for a library whose
# host may live in another folder: it binds the engine when first called, from where
# the library's delay-load hook says.
set(QLHTML_DELAY_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/libqlhtml_delay_import.a")
add_custom_command(OUTPUT "${QLHTML_DELAY_IMPORT_LIBRARY}"
  COMMAND "${QLHTML_DLLTOOL}" -m ${QLHTML_DLLTOOL_MACHINE} -d "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
          -D qlhtml.dll -y "${QLHTML_DELAY_IMPORT_LIBRARY}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/qlhtml.def"
  COMMENT "Delay-import library of qlhtml.dll")
add_custom_target(qlhtml_delay_import_library DEPENDS "${QLHTML_DELAY_IMPORT_LIBRARY}")
add_library(qlhtml_delay_import STATIC IMPORTED GLOBAL)
set_target_properties(qlhtml_delay_import PROPERTIES IMPORTED_LOCATION "${QLHTML_DELAY_IMPORT_LIBRARY}")
add_dependencies(qlhtml_delay_import qlhtml_delay_import_library)
