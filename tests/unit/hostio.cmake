# Tests of the shared host helpers (hostio/).
add_executable(hostio_test ${CMAKE_CURRENT_LIST_DIR}/hostio_test.cpp)
target_link_libraries(hostio_test PRIVATE dorn_hostio GTest::gtest_main)
gtest_discover_tests(hostio_test TEST_PREFIX "hostio.")
