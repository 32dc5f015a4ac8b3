# System scenarios: the table scenarios.json run end to end on each CPU of
# the simulated device by scenario_runner, which takes the command to run.
# Each scenario on each CPU is one CTest test, scenario.<name>.<cpu> (cpu:
# dynarmic and unicorn, tarnsim's two cores, and host, the host build), so
# `ctest -R scenario.<name>` runs one scenario on every CPU and `ctest -L
# host` one CPU's scenarios (-L tarnsim: both cores). The dynarmic core's
# console texts are saved, and the other CPUs' are compared with them byte
# for byte: each such test requires the fixture of its scenario on dynarmic.
# Every scenario's console text also goes through `refdisc check`, the
# program's strict grammar, and its report is held to the scenario's "log"
# entry. A CPU is one more dorn_system_scenarios() call.
set(DORN_SYSTEM_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(DORN_SYSTEM_OUT "${CMAKE_BINARY_DIR}/tests/system")

add_executable(scenario_runner "${DORN_SYSTEM_DIR}/scenario_runner.cpp")
target_link_libraries(scenario_runner PRIVATE nlohmann_json::nlohmann_json CLI11::CLI11 fmt::fmt)
target_include_directories(scenario_runner PRIVATE "${DORN_ROOT}")

# The scenario names, read from the table; editing the table reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${DORN_SYSTEM_DIR}/scenarios.json")
file(READ "${DORN_SYSTEM_DIR}/scenarios.json" _dorn_table)
string(JSON _dorn_count LENGTH "${_dorn_table}" scenarios)
set(DORN_SCENARIOS)
math(EXPR _dorn_last "${_dorn_count} - 1")
foreach(i RANGE ${_dorn_last})
  string(JSON _dorn_name GET "${_dorn_table}" scenarios ${i} name)
  list(APPEND DORN_SCENARIOS "${_dorn_name}")
endforeach()

# dorn_system_scenarios(CPU [SAVE] [COMPARE_WITH OTHER_CPU] [LABELS label...]
#                       [ENVIRONMENT VAR=value...] COMMAND command...)
# Adds scenario.<name>.CPU for every scenario, running the command given
# (the simulator and its fixed arguments), labelled system, CPU and LABELS.
# SAVE keeps the console texts for other CPUs to compare with; COMPARE_WITH
# compares with OTHER_CPU's. ENVIRONMENT is the tests' environment.
function(dorn_system_scenarios cpu)
  cmake_parse_arguments(ARG "SAVE" "COMPARE_WITH" "LABELS;COMMAND;ENVIRONMENT" ${ARGN})
  foreach(name IN LISTS DORN_SCENARIOS)
    set(test scenario.${name}.${cpu})
    set(options)
    if(ARG_SAVE)
      list(APPEND options --save "${DORN_SYSTEM_OUT}/${cpu}")
    endif()
    if(ARG_COMPARE_WITH)
      list(APPEND options --compare "${DORN_SYSTEM_OUT}/${ARG_COMPARE_WITH}")
    endif()
    add_test(NAME ${test}
      COMMAND scenario_runner
        --table "${DORN_SYSTEM_DIR}/scenarios.json"
        --transcripts "${DORN_SYSTEM_DIR}/transcripts"
        --only ${name} --refdisc $<TARGET_FILE:refdisc> ${options}
        -- ${ARG_COMMAND})
    set_tests_properties(${test} PROPERTIES LABELS "system;${cpu};${ARG_LABELS}" TIMEOUT 120)
    if(ARG_ENVIRONMENT)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_SAVE)
      set_tests_properties(${test} PROPERTIES FIXTURES_SETUP console.${name}.${cpu})
    endif()
    if(ARG_COMPARE_WITH)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED console.${name}.${ARG_COMPARE_WITH})
    endif()
  endforeach()
endfunction()

if(DORN_BUILD_DEVICE)
  dorn_system_scenarios(dynarmic SAVE LABELS tarnsim
    COMMAND $<TARGET_FILE:tarnsim> --core dynarmic "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
  # The same scenarios on the Unicorn core, each console text compared with
  # the dynarmic core's.
  dorn_system_scenarios(unicorn COMPARE_WITH dynarmic LABELS tarnsim
    COMMAND $<TARGET_FILE:tarnsim> --core unicorn "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf")
endif()
# Both cores tell the same story, traces and reports included: a run with a
# failing read, and one that a lost request ends in deadlock.
if(DORN_BUILD_DEVICE)
  set(_dorn_cores "${DORN_ROOT}/tests/target/both_cores.sh" $<TARGET_FILE:tarnsim>
    "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf" --trace kernel,disc,console,bus,fault)
  add_test(NAME system_cores_read_error
    COMMAND ${_dorn_cores} --iterations 3 --fault status=2@read:2)
  add_test(NAME system_cores_deadlock COMMAND ${_dorn_cores} --fault lose@read:4)
  set_tests_properties(system_cores_read_error system_cores_deadlock PROPERTIES
    LABELS system TIMEOUT 120)
endif()

# The first 200 iterations of the image on the JIT core, their console log
# byte for byte the host build's (both run at once: about 15 s).
if(DORN_BUILD_DEVICE)
  add_test(NAME system_first_iterations
    COMMAND "${DORN_SYSTEM_DIR}/first_iterations.sh" 200 $<TARGET_FILE:tarnsim>
      "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf" $<TARGET_FILE:stress_read_dorn_host>)
  set_tests_properties(system_first_iterations PROPERTIES LABELS system TIMEOUT 120 COST 15)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/host_build.cmake)

# The scenarios' coverage of the device program (scripts/coverage.sh on the
# Unicorn core): every line of its sources runs, or is listed with its reason
# in unreached_lines.txt.
find_program(DORN_GENHTML genhtml)
if(DORN_BUILD_DEVICE AND NOT DORN_GENHTML)
  dorn_test_left_out("Coverage of the scenarios skipped: no genhtml (Debian package lcov)")
elseif(DORN_BUILD_DEVICE)
  add_test(NAME coverage.scenarios
    COMMAND ${CMAKE_COMMAND} -E env "DORN_BUILD=${CMAKE_BINARY_DIR}" bash -c "\"$0\" --no-build \"$1\" && python3 \"$2\" \"$1/scenarios.info\" \"$3\" \"$4\""
      "${DORN_ROOT}/scripts/coverage.sh" "${CMAKE_BINARY_DIR}/tests/coverage"
      "${DORN_SYSTEM_DIR}/coverage_check.py" "${DORN_SYSTEM_DIR}/unreached_lines.txt" "${DORN_ROOT}")
  set_tests_properties(coverage.scenarios PROPERTIES LABELS "system;coverage" TIMEOUT 300 COST 5)
endif()
