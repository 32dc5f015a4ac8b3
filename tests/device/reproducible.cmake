# The device image is reproducible: two builds of the same sources in other
# source and build folders give the same bytes (tests/device/reproducible.sh).
if(DORN_BUILD_DEVICE)
  add_test(NAME device.reproducible
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/reproducible.sh" "${DORN_ROOT}" "${CMAKE_COMMAND}")
  set_tests_properties(device.reproducible PROPERTIES LABELS device TIMEOUT 300)
endif()
