# How the device's own code lives in host executables without interposing the
# host C library (the one place this is decided).
#
# The device sources (libc, lib, app) are compiled for the host as freestanding
# C++ into their folders' object libraries (dorn_device_code below), then
# turned into one of two products by cmake/host-objects.cmake:
#
# - The program (dorn_host_program): the program's objects and the runtime's
#   are partially linked (ld -r) into one object, its entry `main` becomes
#   `dorn_main`, and every other symbol it defines is made local
#   (objcopy --keep-global-symbol). Only the entry stays global; its calls into
#   the host glue (the TARN_* kernel calls, __sys_write0, the bus accessors)
#   stay undefined references. The device's printf, memcpy, exit and the
#   program's own globals can therefore never replace anything in the runner,
#   GoogleTest or the sanitizers, whatever they are named.
# - The runtime for host code (dorn_host_runtime): an archive of separate
#   objects that host code (tests, benchmarks, reference/) calls directly, so
#   a program pulls in only what it uses (MD5 brings the runtime's memcpy, not
#   its printf). Every symbol the libc/ objects define gets the prefix `dorn_`
#   (printf -> dorn_printf, __printf -> dorn___printf), in definitions and
#   references alike; lib/ (ISAAC, MD5) keeps its own names. Host code declares
#   the prefixed names through libc/host_names.h.
#
# Each product is checked as it is made (cmake/host-symbol-check.cmake): the
# build fails if a global symbol it defines is also exported by the host C
# library, or is `main`.
set(DORN_HOST_OBJECTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/host-objects.cmake")
set(DORN_HOST_SYMBOL_CHECK "${CMAKE_CURRENT_LIST_DIR}/host-symbol-check.cmake")

# The host C libraries whose exported names the device code must not define.
foreach(lib libc.so.6 libm.so.6)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${lib}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "host C library ${lib} not found (${CMAKE_C_COMPILER} -print-file-name)")
  endif()
  list(APPEND DORN_HOST_C_LIBRARIES "${path}")
endforeach()

# How the device code is compiled for the host: freestanding C++ as the device
# expects it. The device folders' object libraries (libc/, lib/, app/) link
# it; in the device project it carries only the include folder.
add_library(dorn_device_code INTERFACE)
target_compile_options(dorn_device_code INTERFACE -ffreestanding -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-stack-protector)
target_include_directories(dorn_device_code INTERFACE "${DORN_ROOT}")

# _dorn_objects_of(OUT TARGETS...): the object files of object libraries.
function(_dorn_objects_of out)
  set(objects)
  foreach(target IN LISTS ARGN)
    list(APPEND objects "$<TARGET_OBJECTS:${target}>")
  endforeach()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# _dorn_host_product(NAME OUT MODE ARGS...): runs host-objects.cmake to make
# OUT from the objects, and imports it as static library NAME.
function(_dorn_host_product name out mode)
  cmake_parse_arguments(P "" "" "OBJECTS;PREFIXED;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DMODE=${mode}"
      "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DAR=${CMAKE_AR}" "-DNM=${CMAKE_NM}" "-DLD=${CMAKE_LINKER}"
      "-DC_LIBRARIES=$<JOIN:${DORN_HOST_C_LIBRARIES},|>"
      "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}_work" "-DOUT=${out}"
      "-DOBJECTS=$<JOIN:${P_OBJECTS},|>" "-DPREFIXED=$<JOIN:${P_PREFIXED},|>"
      -P "${DORN_HOST_OBJECTS_SCRIPT}"
    DEPENDS ${P_DEPENDS} ${P_OBJECTS} ${P_PREFIXED} "${DORN_HOST_OBJECTS_SCRIPT}"
      "${DORN_HOST_SYMBOL_CHECK}"
    COMMENT "Making ${name} private to the device code"
    VERBATIM)
  add_custom_target(${name}_product DEPENDS "${out}")
  add_library(${name} STATIC IMPORTED GLOBAL)
  # Not SYSTEM (the default of an imported target): the project's own
  # headers reached through it keep their warnings and clang-tidy findings.
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${out}" SYSTEM FALSE)
  target_include_directories(${name} INTERFACE "${DORN_ROOT}")
  add_dependencies(${name} ${name}_product)
endfunction()

# dorn_host_runtime(NAME LIBC objlibs... LIB objlibs...)
# Static library NAME: the runtime's objects for host code, libc/ prefixed.
function(dorn_host_runtime name)
  cmake_parse_arguments(R "" "" "LIBC;LIB" ${ARGN})
  _dorn_objects_of(prefixed ${R_LIBC})
  _dorn_objects_of(objects ${R_LIB})
  _dorn_host_product(${name} "${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a" runtime
    PREFIXED ${prefixed} OBJECTS ${objects} DEPENDS ${R_LIBC} ${R_LIB})
  set_property(TARGET ${name} PROPERTY DORN_DEVICE_OBJECT_TARGETS ${R_LIBC} ${R_LIB})
endfunction()

# dorn_host_program(NAME RUNTIME runtime OBJECTS objlibs...)
# Static library NAME: one object holding the program and its own copy of the
# runtime (the objects of RUNTIME, unprefixed), with only dorn_main global.
function(dorn_host_program name)
  cmake_parse_arguments(P "" "RUNTIME" "OBJECTS" ${ARGN})
  get_target_property(runtime_targets ${P_RUNTIME} DORN_DEVICE_OBJECT_TARGETS)
  _dorn_objects_of(objects ${P_OBJECTS} ${runtime_targets})
  _dorn_host_product(${name} "${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a" program
    OBJECTS ${objects} DEPENDS ${P_OBJECTS} ${runtime_targets})
endfunction()
