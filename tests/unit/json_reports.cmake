# The JSON reports of every command against their tables in docs/.
add_executable(json_reports_test ${CMAKE_CURRENT_LIST_DIR}/json_reports_test.cpp)
target_link_libraries(json_reports_test PRIVATE dorn_reference nlohmann_json::nlohmann_json
  GTest::gtest_main)
target_compile_definitions(json_reports_test PRIVATE
  REFDISC_PATH="$<TARGET_FILE:refdisc>" DORN_JSON_DOC="${DORN_ROOT}/docs/json-reports.md"
  HOST_BUILD_PATH="$<TARGET_FILE:stress_read_dorn_host>")
add_dependencies(json_reports_test refdisc stress_read_dorn_host)
if(DORN_BUILD_DEVICE)
  target_compile_definitions(json_reports_test PRIVATE TARNSIM_PATH="$<TARGET_FILE:tarnsim>"
    DORN_APP_IMAGE="${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  add_dependencies(json_reports_test tarnsim device)
endif()
gtest_discover_tests(json_reports_test TEST_PREFIX "json.")
