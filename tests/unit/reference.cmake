# Unit tests of reference/: the reference stream, the sections and their
# digests, and the reader of the test's log.
add_executable(reference_stream_test ${CMAKE_CURRENT_LIST_DIR}/reference_stream_test.cpp)
target_link_libraries(reference_stream_test PRIVATE dorn_reference GTest::gtest_main)
gtest_discover_tests(reference_stream_test TEST_PREFIX "reference.")

add_executable(log_test ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp)
target_link_libraries(log_test PRIVATE dorn_reference GTest::gtest_main)
gtest_discover_tests(log_test TEST_PREFIX "log.")

add_executable(log_grammar_test ${CMAKE_CURRENT_LIST_DIR}/log_grammar_test.cpp)
target_link_libraries(log_grammar_test PRIVATE dorn_reference GTest::gtest_main)
gtest_discover_tests(log_grammar_test TEST_PREFIX "log_grammar.")
