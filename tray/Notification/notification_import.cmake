# The outside notification library is imported from "Notification.dll" through an import
# library made from Notification.def; target notification_import.
find_program(NOTIFICATION_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_machine i386:x86-64)
else()
  set(_machine i386)
endif()
set(NOTIFICATION_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/libnotification_import.a")
add_custom_command(OUTPUT "${NOTIFICATION_IMPORT_LIBRARY}"
  COMMAND "${NOTIFICATION_DLLTOOL}" -m ${_machine} -d "${CMAKE_CURRENT_LIST_DIR}/Notification.def"
          -D Notification.dll -l "${NOTIFICATION_IMPORT_LIBRARY}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Notification.def"
  COMMENT "Import library of Notification.dll")
add_custom_target(notification_import_library DEPENDS "${NOTIFICATION_IMPORT_LIBRARY}")
add_library(notification_import STATIC IMPORTED GLOBAL)
set_target_properties(notification_import PROPERTIES IMPORTED_LOCATION "${NOTIFICATION_IMPORT_LIBRARY}")
add_dependencies(notification_import notification_import_library)
