# Unit tests of the device runtime (libc/) on the host, built against the
# runtime as host code sees it (libc/ names prefixed dorn_).
add_executable(runtime_test
  ${CMAKE_CURRENT_LIST_DIR}/runtime_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printf_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snprintf_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memcpy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strncpy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memcmp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strnlen_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exit_test.cpp)
target_link_libraries(runtime_test PRIVATE dorn_runtime_host GTest::gtest_main)
target_include_directories(runtime_test PRIVATE "${DORN_ROOT}")
gtest_discover_tests(runtime_test TEST_PREFIX "runtime.")

# The check that guards every host product of device code (see
# cmake/HostRuntime.cmake) names each C library symbol and `main` it finds.
add_library(host_symbol_clash OBJECT ${CMAKE_CURRENT_LIST_DIR}/host_symbol_clash.cpp)
add_test(NAME runtime.host_symbol_check_names_clashes
  COMMAND ${CMAKE_COMMAND} "-DNM=${CMAKE_NM}"
    "-DC_LIBRARIES=$<JOIN:${DORN_HOST_C_LIBRARIES},|>"
    "-DFILES=$<JOIN:$<TARGET_OBJECTS:host_symbol_clash>,|>" -P "${DORN_HOST_SYMBOL_CHECK}")
set_tests_properties(runtime.host_symbol_check_names_clashes PROPERTIES
  PASS_REGULAR_EXPRESSION "host C library: main, puts \\(")
