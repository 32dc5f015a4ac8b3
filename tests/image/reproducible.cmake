# The device image is reproducible: a build of the same sources in other
# source and build folders gives the bytes of this build's image
# (reproducible.sh beside this file).
add_test(NAME device.reproducible
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/reproducible.sh" "${DORN_ROOT}" "${CMAKE_COMMAND}"
    "${DORN_DEVICE_DIR}")
set_tests_properties(device.reproducible PROPERTIES LABELS device TIMEOUT 300)
