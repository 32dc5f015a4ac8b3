# Unit tests of the ISAAC generator and MD5 (lib/), built against the host
# runtime object, with OpenSSL as a second opinion on MD5.
add_executable(rand_test ${CMAKE_CURRENT_LIST_DIR}/rand_test.cpp)
target_link_libraries(rand_test PRIVATE dorn_runtime_host GTest::gtest_main)
gtest_discover_tests(rand_test)

add_executable(md5_test ${CMAKE_CURRENT_LIST_DIR}/md5_test.cpp)
target_link_libraries(md5_test PRIVATE dorn_runtime_host OpenSSL::Crypto GTest::gtest_main)
gtest_discover_tests(md5_test)
