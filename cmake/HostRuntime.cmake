# How the device's own runtime lives in host executables without interposing
# the host C library (the one place this is decided).
#
# The device sources (libc, lib, app) are compiled for the host as freestanding
# C++ into an object library. dorn_host_device_object() then partially links
# those objects into one relocatable object (ld -r) and renames, with objcopy,
# every symbol that the host C library also defines (cmake/host-renames.txt:
# printf -> dorn_printf, memcpy -> dorn_memcpy, main -> dorn_main, ...). The
# renaming covers definitions and references alike, so the device code keeps
# calling its own routines, while the runner, GoogleTest and the sanitizers keep
# the host's. Host code that calls the device runtime declares the renamed
# names through libc/host_names.h.
set(DORN_HOST_RENAMES "${CMAKE_CURRENT_LIST_DIR}/host-renames.txt")

# dorn_host_device_object(NAME SOURCES...)
# Builds static library NAME holding the renamed relocatable object.
function(dorn_host_device_object name)
  add_library(${name}_objs OBJECT ${ARGN})
  target_compile_options(${name}_objs PRIVATE -ffreestanding -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-stack-protector)
  target_include_directories(${name}_objs PUBLIC "${DORN_ROOT}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}_renamed.o")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_LINKER} -r -o "${out}" "$<TARGET_OBJECTS:${name}_objs>"
    COMMAND ${CMAKE_OBJCOPY} "--redefine-syms=${DORN_HOST_RENAMES}" "${out}"
    DEPENDS ${name}_objs "$<TARGET_OBJECTS:${name}_objs>" "${DORN_HOST_RENAMES}"
    COMMAND_EXPAND_LISTS
    COMMENT "Partially linking and renaming ${name} for the host")
  add_library(${name} STATIC "${out}")
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} INTERFACE "${DORN_ROOT}")
endfunction()
