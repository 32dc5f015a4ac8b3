# Tests of the shared host helpers (hostio/).
add_executable(hostio_test ${CMAKE_CURRENT_LIST_DIR}/hostio_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256_test.cpp)
target_link_libraries(hostio_test PRIVATE dorn_hostio GTest::gtest_main)
gtest_discover_tests(hostio_test TEST_PREFIX "hostio.")

# The result type of common/ (header-only).
add_executable(result_test ${CMAKE_CURRENT_LIST_DIR}/result_test.cpp)
target_include_directories(result_test PRIVATE "${DORN_ROOT}")
target_link_libraries(result_test PRIVATE GTest::gtest_main)
gtest_discover_tests(result_test TEST_PREFIX "common.")
