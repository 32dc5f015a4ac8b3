# Tests of the device model (sim/platform).
add_executable(platform_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform_kernel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_drive_test.cpp
)
target_link_libraries(platform_unit_tests PRIVATE dorn_platform GTest::gtest_main)
target_include_directories(platform_unit_tests PRIVATE "${DORN_ROOT}")
gtest_discover_tests(platform_unit_tests TEST_PREFIX "platform." DISCOVERY_TIMEOUT 30)
