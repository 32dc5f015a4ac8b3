# Fuzz targets: built with clang++ and libFuzzer as a project of their own
# (tests/fuzz/CMakeLists.txt, outputs in <build>/fuzz), plus one short CTest
# run per target over its seed corpus, so a regression in crash-safety shows
# in the normal test run; the same instrumented build gives the host program
# for the sanitized system tests (end of this file). Skipped, with a note,
# when clang++ or its libFuzzer runtime is missing (an error with DORN_REQUIRE_ALL_TESTS), or with
# -DDORN_FUZZ=OFF. Longer runs: tests/fuzz/README.md.
option(DORN_FUZZ "Build the instrumented build: fuzz targets, smoke runs, sanitized system tests (needs clang++ with libFuzzer)" ON)
if(NOT DORN_FUZZ)
  return()
endif()

find_program(DORN_FUZZ_CXX NAMES clang++-14 clang++)
find_program(DORN_FUZZ_CC NAMES clang-14 clang)
if(NOT DORN_FUZZ_CXX OR NOT DORN_FUZZ_CC)
  dorn_test_left_out("Fuzz targets skipped: no clang++ (Debian packages clang-14, libclang-rt-14-dev)")
  return()
endif()

# clang++ alone is not enough: libFuzzer and the sanitizer runtimes come apart.
set(_fuzz_probe_dir "${CMAKE_BINARY_DIR}/fuzz-probe")
file(WRITE "${_fuzz_probe_dir}/probe.cpp"
  "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
execute_process(
  COMMAND "${DORN_FUZZ_CXX}" -fsanitize=fuzzer,address,undefined probe.cpp -o probe
  WORKING_DIRECTORY "${_fuzz_probe_dir}"
  RESULT_VARIABLE _fuzz_probe_rc OUTPUT_QUIET ERROR_QUIET)
if(NOT _fuzz_probe_rc EQUAL 0)
  dorn_test_left_out("Fuzz targets skipped: ${DORN_FUZZ_CXX} cannot link libFuzzer "
                     "(Debian package libclang-rt-14-dev)")
  return()
endif()

include(ExternalProject)
set(DORN_FUZZ_DIR "${CMAKE_BINARY_DIR}/fuzz")
ExternalProject_Add(fuzz_targets
  SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
  BINARY_DIR "${DORN_FUZZ_DIR}"
  CMAKE_ARGS
    "-DCMAKE_CXX_COMPILER=${DORN_FUZZ_CXX}"
    "-DCMAKE_C_COMPILER=${DORN_FUZZ_CC}"
    "-DCMAKE_BUILD_TYPE="
    "-DDORN_ROOT=${DORN_ROOT}"
    "-DDORN_CCACHE=${DORN_CCACHE}"
    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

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
