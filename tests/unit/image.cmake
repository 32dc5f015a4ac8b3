# Checks of the built device image (needs the device half of the build).
if(DORN_BUILD_DEVICE)
  add_executable(image_test ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp)
  target_link_libraries(image_test PRIVATE PkgConfig::LIBELF GTest::gtest_main)
  target_include_directories(image_test PRIVATE "${DORN_ROOT}")
  target_compile_definitions(image_test PRIVATE
    DORN_APP_IMAGE="${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  add_dependencies(image_test device)
  gtest_discover_tests(image_test TEST_PREFIX "image." DISCOVERY_MODE PRE_TEST)
endif()
