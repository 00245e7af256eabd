# Imported targets for the MinGW builds of the dependencies (tools/deps makes them).
set(_arch ${CMAKE_SYSTEM_PROCESSOR})
set(DEP_ROOT "${DEPS_DIR}/${_arch}")
if(NOT EXISTS "${DEP_ROOT}/lib/libboost_serialization.a")
  message(FATAL_ERROR "Dependencies for ${_arch} are missing in ${DEP_ROOT}; run tools/deps")
endif()

# Boost headers come from Debian's package through a private folder that holds only them.
add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE "${DEPS_DIR}/include")
target_compile_definitions(boost_headers INTERFACE
  BOOST_ALL_NO_LIB BOOST_SERIALIZATION_STATIC_LINK=1 BOOST_FILESYSTEM_STATIC_LINK=1 BOOST_SYSTEM_STATIC_LINK=1)

# Boost's headers mark its singletons for export (__declspec(dllexport) under MinGW), so
# every program and DLL that links the library would export ~100 of its names. The copy
# linked here has those directives (its .drectve sections hold nothing else) removed.
set(_boost_serialization_private "${CMAKE_BINARY_DIR}/deps/libboost_serialization_private.a")
add_custom_command(OUTPUT "${_boost_serialization_private}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/deps"
  COMMAND "${CMAKE_OBJCOPY}" --remove-section=.drectve "${DEP_ROOT}/lib/libboost_serialization.a"
          "${_boost_serialization_private}"
  DEPENDS "${DEP_ROOT}/lib/libboost_serialization.a"
  COMMENT "Boost.Serialization without its export directives")
add_custom_target(boost_serialization_private DEPENDS "${_boost_serialization_private}")
add_library(boost_serialization STATIC IMPORTED GLOBAL)
set_target_properties(boost_serialization PROPERTIES IMPORTED_LOCATION "${_boost_serialization_private}")
target_link_libraries(boost_serialization INTERFACE boost_headers)
add_dependencies(boost_serialization boost_serialization_private)


# pugixml is compiled here from the source tools/deps fetched: its prebuilt library took the
# narrow configuration that sits beside pugixml.cpp, while the product needs wide characters.
file(GLOB _pugixml_source "${DEPS_DIR}/src/pugixml-*/src/pugixml.cpp")
if(NOT _pugixml_source)
  message(FATAL_ERROR "pugixml source is missing in ${DEPS_DIR}/src; run tools/deps")
endif()
add_library(pugixml STATIC ${_pugixml_source})
target_compile_definitions(pugixml PUBLIC PUGIXML_WCHAR_MODE)
target_include_directories(pugixml SYSTEM PUBLIC "${DEP_ROOT}/include/pugixml")
target_compile_options(pugixml PRIVATE -w)

add_library(gtest STATIC IMPORTED GLOBAL)
set_target_properties(gtest PROPERTIES IMPORTED_LOCATION "${DEP_ROOT}/lib/libgtest.a")
target_include_directories(gtest SYSTEM INTERFACE "${DEP_ROOT}/include")

add_library(gmock STATIC IMPORTED GLOBAL)
set_target_properties(gmock PROPERTIES IMPORTED_LOCATION "${DEP_ROOT}/lib/libgmock.a")
target_link_libraries(gmock INTERFACE gtest)

# minizip's zip writer over Debian's MinGW zlib (libz.a on the compiler's own paths).
if(NOT EXISTS "${DEP_ROOT}/lib/libminizip.a")
  message(FATAL_ERROR "minizip for ${_arch} is missing in ${DEP_ROOT}; run tools/deps")
endif()
add_library(minizip STATIC IMPORTED GLOBAL)
set_target_properties(minizip PROPERTIES IMPORTED_LOCATION "${DEP_ROOT}/lib/libminizip.a")
target_include_directories(minizip SYSTEM INTERFACE "${DEP_ROOT}/include/minizip")
target_link_libraries(minizip INTERFACE z)
