# Tests of the instrumented build (tests/fuzz/instrumented_build.cmake, which
# the top CMakeLists.txt includes before the host libraries): one short CTest
# run per fuzz target over its seed corpus, so a regression in crash-safety
# shows in the normal test run, and the sanitized host program's system tests
# (end of this file). Longer runs: tests/fuzz/README.md.
if(NOT DEFINED DORN_FUZZ_DIR)
  return()
endif()

# Smoke runs: a fixed seed, a bounded number of runs and time, the seed
# corpus as input; nothing is written into the corpus, crash inputs land in
# <build>/fuzz/artifacts.
set(DORN_FUZZ_SMOKE_RUNS 20000 CACHE STRING "Executions per fuzz target in the CTest smoke run")
set(DORN_FUZZ_SMOKE_SECONDS 8 CACHE STRING "Time limit of each fuzz target's CTest smoke run")
file(MAKE_DIRECTORY "${DORN_FUZZ_DIR}/artifacts")
foreach(target log fault_text elf_image platform snprintf gdb_session)
  file(GLOB _seeds CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/corpus/${target}/*")
  list(JOIN _seeds "," _seed_list)
  set(_dict)
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/${target}.dict")
    set(_dict "-dict=${CMAKE_CURRENT_LIST_DIR}/${target}.dict")
  endif()
  add_test(NAME fuzz.${target}
    COMMAND "${DORN_FUZZ_DIR}/fuzz_${target}"
      -seed=1 -runs=${DORN_FUZZ_SMOKE_RUNS} -max_total_time=${DORN_FUZZ_SMOKE_SECONDS}
      -timeout=10 -close_fd_mask=1 "-artifact_prefix=${DORN_FUZZ_DIR}/artifacts/${target}-"
      "-seed_inputs=${_seed_list}" ${_dict}
    WORKING_DIRECTORY "${DORN_FUZZ_DIR}")
  # Timed: never beside a test that keeps programs of its own busy.
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT 60 COST ${DORN_FUZZ_SMOKE_SECONDS}
    RESOURCE_LOCK "${DORN_BUSY_TEST_LOCKS}")
endforeach()

# The host program of the instrumented build: every system scenario (driven
# by this build's scenario runner) and the first 20 iterations under
# AddressSanitizer and UndefinedBehaviorSanitizer (label sanitize). A sanitizer report exits 86,
# which no test expects, and its text fails the 20-iteration run as well.
set(_dorn_sanitizer_env
  "ASAN_OPTIONS=exitcode=86:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
  "UBSAN_OPTIONS=exitcode=86:halt_on_error=1:print_stacktrace=1")
set(_dorn_sanitized_compare)
if(DORN_BUILD_DEVICE)
  set(_dorn_sanitized_compare COMPARE_WITH dynarmic)
endif()
dorn_system_scenarios(sanitized ${_dorn_sanitized_compare} LABELS sanitize
  ENVIRONMENT ${_dorn_sanitizer_env}
  COMMAND "${DORN_FUZZ_DIR}/native/stress_read_dorn_host")
add_test(NAME run.iterations_20.sanitized
  COMMAND "${DORN_FUZZ_DIR}/native/stress_read_dorn_host" --iterations 20 --quiet --no-progress)
set_tests_properties(run.iterations_20.sanitized PROPERTIES
  LABELS "sanitize" TIMEOUT 120 ENVIRONMENT "${_dorn_sanitizer_env}"
  FAIL_REGULAR_EXPRESSION "Sanitizer|runtime error")
