# The instrumented build (clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer): configured as a project of its own
# (tests/fuzz/CMakeLists.txt, outputs in <build>/fuzz). Skipped, with a note,
# when clang++ or its libFuzzer runtime is missing (an error with
# DORN_REQUIRE_ALL_TESTS), or with -DDORN_FUZZ=OFF; DORN_FUZZ_DIR is defined
# only when it is built.
#
# The top CMakeLists.txt includes this before the host libraries, so its
# build step comes first in build.ninja: Ninja 1.11 starts the ready step
# that comes first in its manifest, and the instrumented build (about a
# quarter of a cold build's compile time, a few long files) runs beside the main build
# instead of after it, on cores the main build's last links leave idle.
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
