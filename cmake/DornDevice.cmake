# Helpers for device targets (included only in the device build).

# What the device folders' object libraries link (as in the host project,
# cmake/HostRuntime.cmake): here only the include folder, since the toolchain
# file gives every device target its flags.
add_library(dorn_device_code INTERFACE)
target_include_directories(dorn_device_code INTERFACE "${DORN_ROOT}")

# dorn_device_image(NAME SOURCES... LIBS libs...)
# Links a freestanding image NAME.elf with the project's linker script, and
# beside it the link map NAME.map and the listing NAME.lst (disassembly and
# symbol table), which are installed with the program image.
function(dorn_device_image name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${DORN_LINKER_SCRIPT}")
  target_link_options(${name} PRIVATE "-T${DORN_LINKER_SCRIPT}"
    "-Wl,-Map=$<TARGET_FILE_DIR:${name}>/${name}.map")
  # Run beside the image, so the listing names the file without its folder.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_OBJDUMP}" -d -t "$<TARGET_FILE_NAME:${name}>" > "${name}.lst"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${name}>"
    COMMENT "Listing ${name}")
  # Libraries are grouped so their mutual references resolve in any order.
  target_link_libraries(${name} PRIVATE -Wl,--start-group ${ARG_LIBS} -Wl,--end-group)
endfunction()
