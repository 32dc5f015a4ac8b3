# Emulator tests: the image loader and the core against a fake platform, and
# the tarnsim command itself.
add_executable(emu_test
  ${CMAKE_CURRENT_LIST_DIR}/elf_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emulator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disassembler_test.cpp)
target_link_libraries(emu_test PRIVATE dorn_emu GTest::gtest_main)
gtest_discover_tests(emu_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)

add_executable(tarnsim_test ${CMAKE_CURRENT_LIST_DIR}/tarnsim_test.cpp)
target_link_libraries(tarnsim_test PRIVATE dorn_emu GTest::gtest_main)
target_compile_definitions(tarnsim_test PRIVATE "TARNSIM_PATH=\"$<TARGET_FILE:tarnsim>\"")
add_dependencies(tarnsim_test tarnsim)
gtest_discover_tests(tarnsim_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)
