# The device image is reproducible: two builds of the same sources in other
# source and build folders give the same bytes (reproducible.sh beside this file).
add_test(NAME device.reproducible
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/reproducible.sh" "${DORN_ROOT}" "${CMAKE_COMMAND}")
set_tests_properties(device.reproducible PROPERTIES LABELS device TIMEOUT 300)
