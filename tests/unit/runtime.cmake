# Unit tests of the device runtime (libc/) on the host, built against the
# renamed runtime object; and checks of the built device libraries (needs the
# device half of the build).
if(TARGET dorn_runtime_host)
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
endif()

if(DORN_BUILD_DEVICE)
  add_executable(objects_test
    ${CMAKE_CURRENT_LIST_DIR}/objects_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/aeabi_uidiv_test.cpp)
  target_link_libraries(objects_test PRIVATE PkgConfig::UNICORN PkgConfig::LIBELF GTest::gtest_main)
  target_include_directories(objects_test PRIVATE "${DORN_ROOT}")
  target_compile_definitions(objects_test PRIVATE
    DORN_DEVICE_LIBC="${DORN_DEVICE_DIR}/libc/libdorn_libc.a"
    DORN_DEVICE_KERNEL="${DORN_DEVICE_DIR}/kernel/libdorn_kernel.a")
  add_dependencies(objects_test device)
  gtest_discover_tests(objects_test TEST_PREFIX "objects." DISCOVERY_MODE PRE_TEST)
endif()
