# Common settings of every target and the helpers that add tests and programs.

# Settings every product and stand-in target compiles with.
add_library(product_options INTERFACE)
target_compile_definitions(product_options INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
target_compile_options(product_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>)

# Tests run only from the 64-bit build: this kernel cannot execute 32-bit code.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(PRODUCT_RUN_TESTS ON)
else()
  set(PRODUCT_RUN_TESTS OFF)
endif()

set(WINE_EXEC "${CMAKE_SOURCE_DIR}/tools/wine-exec")
set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_EXEC};${CMAKE_BINARY_DIR}")

if(PRODUCT_RUN_TESTS)
  # The display and the Wine prefix are set up once per ctest run and torn down after it.
  add_test(NAME wine_environment_up COMMAND "${CMAKE_SOURCE_DIR}/tools/wine-env" up "${CMAKE_BINARY_DIR}")
  add_test(NAME wine_environment_down COMMAND "${CMAKE_SOURCE_DIR}/tools/wine-env" down "${CMAKE_BINARY_DIR}")
  set_tests_properties(wine_environment_up PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_environment_down PROPERTIES FIXTURES_CLEANUP wine)
endif()

# product_copy_runtime(<target> <dll targets...>): the DLLs are copied beside the target
# after it is built, so it finds them when it runs (a stand-in such as qlhtml).
function(product_copy_runtime target)
  foreach(_dll IN LISTS ARGN)
    add_dependencies(${target} ${_dll})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${_dll}>" "$<TARGET_FILE_DIR:${target}>")
  endforeach()
endfunction()

# product_test(NAME <target> SOURCES <files...> [LIBS <libs...>] [RUNTIME <dlls...>] [TIMEOUT <s>] [DATA <dirs>])
# A GoogleTest program run under Wine by ctest. Test programs may start copies of
# themselves (see foundation/tests/support/child_process.h) for cross-process cases.
# RUNTIME names DLL targets copied beside the program (product_copy_runtime).
function(product_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;RUNTIME" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE test_support ${T_LIBS} product_options)
  if(T_RUNTIME)
    product_copy_runtime(${T_NAME} ${T_RUNTIME})
  endif()
  if(PRODUCT_RUN_TESTS)
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# product_tests_in(<dir> PREFIX <prefix> TESTS <names...> [LIBS <libs...>] [RUNTIME <dlls...>]):
# one test program per <dir>/<name>.cpp, named <prefix><name>. Every test is named here:
# a file nobody listed is not built.
function(product_tests_in dir)
  cmake_parse_arguments(T "" "PREFIX" "LIBS;RUNTIME;TESTS" ${ARGN})
  foreach(_n IN LISTS T_TESTS)
    product_test(NAME ${T_PREFIX}${_n} SOURCES "${dir}/${_n}.cpp" LIBS ${T_LIBS} RUNTIME ${T_RUNTIME})
  endforeach()
endfunction()

# product_benchmark(NAME <target> SOURCES <files...> [LIBS <libs...>]): a program that
# measures and prints; never part of the test run.
function(product_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} product_options)
endfunction()
