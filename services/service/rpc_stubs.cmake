# service_rpc_stubs(<target> client|server): widl compiles service_rpc.idl for the
# target's architecture into a header and the client or server stubs (interpreted mode,
# -Oif), generated in the calling directory's build folder and added to the target.
# The header is included as "service/service_rpc.h".
find_program(WIDL_PROGRAM widl HINTS /usr/lib/wine /usr/lib64/wine REQUIRED)

function(service_rpc_stubs target side)
  set(_idl "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/service_rpc.idl")
  if(side STREQUAL "client")
    set(_flags -c -C service_rpc_c.c)
    set(_stub service_rpc_c.c)
  elseif(side STREQUAL "server")
    set(_flags -s -S service_rpc_s.c)
    set(_stub service_rpc_s.c)
  else()
    message(FATAL_ERROR "service_rpc_stubs: side is client or server, not ${side}")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_arch --win64)
  else()
    set(_arch --win32)
  endif()
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/generated/service")
  file(MAKE_DIRECTORY "${_dir}")
  add_custom_command(
    OUTPUT "${_dir}/service_rpc.h" "${_dir}/${_stub}"
    COMMAND "${WIDL_PROGRAM}" ${_arch} -Oif -h -H service_rpc.h ${_flags} "${_idl}"
    WORKING_DIRECTORY "${_dir}"
    DEPENDS "${_idl}"
    COMMENT "widl: ${side} stubs of the service interfaces for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_dir}/service_rpc.h" "${_dir}/${_stub}")
  # widl leaves the dispatch table's reserved field to zero initialisation.
  set_source_files_properties("${_dir}/${_stub}" PROPERTIES COMPILE_OPTIONS -Wno-missing-field-initializers)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
  target_link_libraries(${target} PRIVATE rpcrt4)
endfunction()
