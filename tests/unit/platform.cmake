# Tests of the device model (sim/platform).
add_executable(platform_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform_kernel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_drive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_fault_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_monitor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_console_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_cpu_clock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_host_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_run_record_test.cpp
)
target_link_libraries(platform_unit_tests PRIVATE dorn_platform dorn_front_end GTest::gtest_main CLI11::CLI11
  nlohmann_json::nlohmann_json fmt::fmt)
target_include_directories(platform_unit_tests PRIVATE "${DORN_ROOT}")
gtest_discover_tests(platform_unit_tests TEST_PREFIX "platform." DISCOVERY_TIMEOUT 30)
