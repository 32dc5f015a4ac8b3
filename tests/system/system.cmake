# System scenarios: the table scenarios.json run end to end on each CPU of
# the simulated device by scenario_runner, which takes the command to run.
# Each CPU's console texts are saved, so that a later CPU can be compared
# with the emulator's (--compare, with FIXTURES_REQUIRED system_emulator).
set(DORN_SYSTEM_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(DORN_SYSTEM_OUT "${CMAKE_BINARY_DIR}/tests/system")

add_executable(scenario_runner "${DORN_SYSTEM_DIR}/scenario_runner.cpp")
target_link_libraries(scenario_runner PRIVATE nlohmann_json::nlohmann_json CLI11::CLI11 fmt::fmt)

if(DORN_BUILD_DEVICE AND TARGET tarnsim)
  add_test(NAME system_emulator
    COMMAND scenario_runner
      --table "${DORN_SYSTEM_DIR}/scenarios.json"
      --transcripts "${DORN_SYSTEM_DIR}/transcripts"
      --save "${DORN_SYSTEM_OUT}/emulator"
      -- $<TARGET_FILE:tarnsim> "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  set_tests_properties(system_emulator PROPERTIES
    FIXTURES_SETUP system_emulator LABELS system TIMEOUT 300)
  # The same scenarios on the Unicorn core, each console text compared with
  # the dynarmic core's.
  add_test(NAME system_emulator_unicorn
    COMMAND scenario_runner
      --table "${DORN_SYSTEM_DIR}/scenarios.json"
      --transcripts "${DORN_SYSTEM_DIR}/transcripts"
      --save "${DORN_SYSTEM_OUT}/emulator_unicorn"
      --compare "${DORN_SYSTEM_OUT}/emulator"
      -- $<TARGET_FILE:tarnsim> --core unicorn "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  set_tests_properties(system_emulator_unicorn PROPERTIES
    FIXTURES_REQUIRED system_emulator LABELS system TIMEOUT 300)
endif()
# The first 200 iterations of the image on the JIT core, their console log
# byte for byte the host build's (both run at once: about 15 s).
if(DORN_BUILD_DEVICE AND TARGET tarnsim AND TARGET stress_read_dorn_host)
  add_test(NAME system_first_iterations
    COMMAND "${DORN_SYSTEM_DIR}/first_iterations.sh" 200 $<TARGET_FILE:tarnsim>
      "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf" $<TARGET_FILE:stress_read_dorn_host>)
  set_tests_properties(system_first_iterations PROPERTIES LABELS system TIMEOUT 120)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/host.cmake OPTIONAL)
