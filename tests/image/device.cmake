# Checks of a device-only build (no host libraries, so no GoogleTest): the
# program image is a big-endian ARM executable entered at _start, with no
# undefined symbols, read with the cross toolchain's own readelf and nm. The
# full build checks far more of the image in image_test.cpp.
if(NOT DORN_BUILD_DEVICE)
  return()
endif()
find_program(DORN_ARM_READELF arm-none-eabi-readelf REQUIRED)
find_program(DORN_ARM_NM arm-none-eabi-nm REQUIRED)
add_test(NAME device.image
  COMMAND "${CMAKE_COMMAND}"
    "-DIMAGE=${DORN_DEVICE_DIR}/app/stress_read_dorn.elf"
    "-DREADELF=${DORN_ARM_READELF}" "-DNM=${DORN_ARM_NM}"
    -P "${CMAKE_CURRENT_LIST_DIR}/check_image.cmake")
include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
