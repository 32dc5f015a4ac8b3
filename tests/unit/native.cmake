# Host port (sim/native): runner, glue and host memory, with a fake model and
# a fake program.
add_executable(native_test ${CMAKE_CURRENT_LIST_DIR}/native_test.cpp)
target_link_libraries(native_test PRIVATE GTest::gtest_main)
# The fake program reaches the bus register as the host-built program does.
target_compile_definitions(native_test PRIVATE DORN_HOST_BUILD)
dorn_native_link(native_test)
gtest_discover_tests(native_test)
