# Checks of what the device half of the build makes, read as files: the
# program image (image_test) and the device libraries' objects, their
# division helpers run in Unicorn (objects_test); a device-only build checks
# the image with the cross binutils instead (device.cmake), and any build
# that makes the image checks it is reproducible (reproducible.cmake).
if(NOT DORN_BUILD_DEVICE)
  return()
endif()
add_executable(image_test ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp)
target_link_libraries(image_test PRIVATE PkgConfig::LIBELF GTest::gtest_main)
target_include_directories(image_test PRIVATE "${DORN_ROOT}")
target_compile_definitions(image_test PRIVATE
  DORN_APP_IMAGE="${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
add_dependencies(image_test device)
gtest_discover_tests(image_test TEST_PREFIX "image." DISCOVERY_MODE PRE_TEST)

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

include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
