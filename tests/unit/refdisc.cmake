# Unit tests of the refdisc command and its modules.
add_executable(refdisc_test ${CMAKE_CURRENT_LIST_DIR}/refdisc_test.cpp)
target_link_libraries(refdisc_test PRIVATE refdisc_core GTest::gtest_main)
target_compile_definitions(refdisc_test PRIVATE REFDISC_PATH="$<TARGET_FILE:refdisc>")
add_dependencies(refdisc_test refdisc)
# Logs of the real program on the simulated device.
target_compile_definitions(refdisc_test PRIVATE HOST_BUILD_PATH="$<TARGET_FILE:stress_read_dorn_host>")
add_dependencies(refdisc_test stress_read_dorn_host)
gtest_discover_tests(refdisc_test TEST_PREFIX "refdisc.")
