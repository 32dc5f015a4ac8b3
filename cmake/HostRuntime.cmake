# How the device's own runtime lives in host executables without interposing
# the host C library (the one place this is decided).
#
# The device sources (libc, lib, app) are compiled for the host as freestanding
# C++ into an object library. dorn_host_device_object() then renames, with
# objcopy, in every one of those objects each symbol that the host C library
# also defines (cmake/host-renames.txt: printf -> dorn_printf, memcpy ->
# dorn_memcpy, main -> dorn_main, ...) and archives the renamed objects into a
# static library. The renaming covers definitions and references alike, so the
# device code keeps calling its own routines, while the runner, GoogleTest and
# the sanitizers keep the host's. Being an archive of separate objects, a host
# program pulls in only what it uses: MD5 brings the runtime's memcpy, not its
# printf. Host code that calls the device runtime declares the renamed names
# through libc/host_names.h.
set(DORN_HOST_RENAMES "${CMAKE_CURRENT_LIST_DIR}/host-renames.txt")
set(DORN_RENAME_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/rename-objects.cmake")

# dorn_host_device_object(NAME SOURCES...)
# Builds static library NAME holding the renamed objects of SOURCES.
function(dorn_host_device_object name)
  add_library(${name}_objs OBJECT ${ARGN})
  target_compile_options(${name}_objs PRIVATE -ffreestanding -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-stack-protector)
  target_include_directories(${name}_objs PUBLIC "${DORN_ROOT}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND}
      "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DAR=${CMAKE_AR}" "-DRENAMES=${DORN_HOST_RENAMES}"
      "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}_renamed" "-DOUT=${out}"
      "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${name}_objs>,|>"
      -P "${DORN_RENAME_SCRIPT}"
    DEPENDS ${name}_objs "$<TARGET_OBJECTS:${name}_objs>" "${DORN_HOST_RENAMES}"
      "${DORN_RENAME_SCRIPT}"
    COMMENT "Renaming ${name} for the host"
    VERBATIM)
  add_custom_target(${name}_archive DEPENDS "${out}")
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${out}")
  target_include_directories(${name} INTERFACE "${DORN_ROOT}")
  add_dependencies(${name} ${name}_archive)
endfunction()
