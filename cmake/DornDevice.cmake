# Helpers for device targets (included only in the device build).

# dorn_device_image(NAME SOURCES... LIBS libs...)
# Links a freestanding image NAME.elf with the project's linker script.
function(dorn_device_image name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${DORN_LINKER_SCRIPT}")
  target_link_options(${name} PRIVATE "-T${DORN_LINKER_SCRIPT}" "-Wl,-Map=${name}.map")
  # Libraries are grouped so their mutual references resolve in any order.
  target_link_libraries(${name} PRIVATE -Wl,--start-group ${ARG_LIBS} -Wl,--end-group)
endfunction()
