# Emulator tests: the image loader and the core against a fake platform, and
# the tarnsim command itself.
add_executable(emu_test
  ${CMAKE_CURRENT_LIST_DIR}/elf_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emulator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_events_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emulator_debug_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fault_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/armv5te_decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unaligned_access_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_alignment_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_word_access_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_access_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disassembler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdb_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_thinning_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_history_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arm926_timing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arm926_cycles_test.cpp)
target_link_libraries(emu_test PRIVATE dorn_emu dorn_gdb_protocol fmt::fmt GTest::gtest_main)
gtest_discover_tests(emu_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)

# The JIT's translation hook through the emulator's declared IR subset.
add_executable(jit_ir_test ${CMAKE_CURRENT_LIST_DIR}/jit_ir_test.cpp)
target_include_directories(jit_ir_test PRIVATE "${DORN_ROOT}" "${DORN_ROOT}/sim/emu/jit_ir")
target_link_libraries(jit_ir_test PRIVATE dynarmic::dynarmic fmt::fmt GTest::gtest_main)
gtest_discover_tests(jit_ir_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)

add_executable(tarnsim_test ${CMAKE_CURRENT_LIST_DIR}/tarnsim_test.cpp)
target_link_libraries(tarnsim_test PRIVATE dorn_emu GTest::gtest_main
  nlohmann_json::nlohmann_json)
target_compile_definitions(tarnsim_test PRIVATE "TARNSIM_PATH=\"$<TARGET_FILE:tarnsim>\"")
add_dependencies(tarnsim_test tarnsim)
if(DORN_BUILD_DEVICE)
  target_compile_definitions(tarnsim_test PRIVATE DORN_BUILT_IMAGE
    DORN_APP_IMAGE="${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  add_dependencies(tarnsim_test device)
endif()
gtest_discover_tests(tarnsim_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)

# tarnsim --gdb with the real gdb-multiarch (scripts/setup.sh installs it).
find_program(DORN_GDB gdb-multiarch)
if(DORN_BUILD_DEVICE AND DORN_GDB)
  add_executable(gdb_server_test ${CMAKE_CURRENT_LIST_DIR}/gdb_server_test.cpp)
  target_link_libraries(gdb_server_test PRIVATE GTest::gtest_main)
  target_include_directories(gdb_server_test PRIVATE "${DORN_ROOT}")
  target_compile_definitions(gdb_server_test PRIVATE
    "TARNSIM_PATH=\"$<TARGET_FILE:tarnsim>\"" "GDB_PATH=\"${DORN_GDB}\""
    "DEVICE_DIR=\"${DORN_DEVICE_DIR}\"" "SOURCE_DIR=\"${DORN_ROOT}\"")
  add_dependencies(gdb_server_test tarnsim device)
  gtest_discover_tests(gdb_server_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 120)
elseif(DORN_BUILD_DEVICE)
  dorn_test_left_out("GDB server sessions skipped: no gdb-multiarch (Debian package gdb-multiarch)")
endif()

# The two cores held to ARMv5TE through the Core interface: the differential
# test over random blocks (DORN_CORE_DIFF_BLOCKS and the others in its
# opening comment run a longer campaign) and the table of single encodings.
add_executable(core_diff_test
  ${CMAKE_CURRENT_LIST_DIR}/core_diff_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_diff_observed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_diff_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_encoding_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_halt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumb_flags_test.cpp)
target_link_libraries(core_diff_test PRIVATE dorn_emu fmt::fmt GTest::gtest_main)
gtest_discover_tests(core_diff_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)

if(DORN_BUILD_DEVICE)
  add_executable(step_count_test ${CMAKE_CURRENT_LIST_DIR}/step_count_test.cpp)
  target_link_libraries(step_count_test PRIVATE dorn_emu dorn_platform fmt::fmt GTest::gtest_main)
  target_include_directories(step_count_test PRIVATE "${DORN_ROOT}")
  target_compile_definitions(step_count_test PRIVATE
    DORN_APP_IMAGE="${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  add_dependencies(step_count_test device)
  gtest_discover_tests(step_count_test TEST_PREFIX "emu." DISCOVERY_TIMEOUT 30)
endif()
