# Style kept by the tools: lint.format runs clang-format over every C++
# source of the tree; lint.tidy, lint.tidy_device and lint.tidy_fuzz run
# clang-tidy (the checks of the .clang-tidy files, every finding an error)
# over every source the host, device and instrumented builds compile, with
# their compile commands, skipping those unchanged since a clean check;
# lint.layering checks every tracked source's includes against the table of
# allowed folder edges in layering.py.
find_program(DORN_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
find_program(DORN_CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)

add_test(NAME lint.format
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/format.sh" "${DORN_ROOT}" "${DORN_CLANG_FORMAT}")
set_tests_properties(lint.format PROPERTIES LABELS lint TIMEOUT 120)

# clang-tidy checks only the files whose inputs changed since they were last
# found clean (tests/lint/tidy.py: the stored base beside it, then this
# build's own record); the dependency lists come from Ninja, or from the
# compiler for a file not built (the benchmarks, outside `all`). lint.tidy takes
# the host build's commands, lint.tidy_device the device build's, read as
# clang's for the device's target, lint.tidy_fuzz the instrumented build's.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_dorn_tidy_ninja)
if(CMAKE_GENERATOR MATCHES "Ninja")
  set(_dorn_tidy_ninja --ninja "${CMAKE_MAKE_PROGRAM}")
endif()
set(_dorn_tidy ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/tidy.py"
  --clang-tidy "${DORN_CLANG_TIDY}" --source "${DORN_ROOT}" ${_dorn_tidy_ninja})
add_test(NAME lint.tidy
  COMMAND ${_dorn_tidy} --build "${CMAKE_BINARY_DIR}"
    --filter "^${DORN_ROOT}/(app|bench|cmake|common|hostio|lib|libc|reference|sim|tests|tools|version)/")
set_tests_properties(lint.tidy PROPERTIES LABELS lint TIMEOUT 900 PROCESSORS 2 COST 30)
if(DORN_BUILD_DEVICE)
  add_test(NAME lint.tidy_device
    COMMAND ${_dorn_tidy} --build "${DORN_DEVICE_DIR}" --cross-target armeb-none-eabi
      --filter "^${DORN_ROOT}/(app|lib|libc|sim/emu/bench|tests/target)/")
  set_tests_properties(lint.tidy_device PROPERTIES LABELS lint TIMEOUT 300)
endif()
# The keys themselves, on a small tree cloned twice.
add_test(NAME lint.tidy_check
  COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/tidy_test.py" "${CMAKE_CXX_COMPILER}")
set_tests_properties(lint.tidy_check PROPERTIES LABELS lint TIMEOUT 60)
# The fuzz targets' sources are built only by the instrumented build.
if(DEFINED DORN_FUZZ_DIR)
  add_test(NAME lint.tidy_fuzz
    COMMAND ${_dorn_tidy} --build "${DORN_FUZZ_DIR}" --filter "^${DORN_ROOT}/tests/fuzz/")
  set_tests_properties(lint.tidy_fuzz PROPERTIES LABELS lint TIMEOUT 300)
endif()

# The README's layout section and the architecture's layout table against
# the folders git tracks.
add_test(NAME lint.layout COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/layout.py" "${DORN_ROOT}")
# The check itself, on small trees with each kind of mismatch.
add_test(NAME lint.layout_check COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/layout_test.py")
set_tests_properties(lint.layout lint.layout_check PROPERTIES LABELS lint TIMEOUT 60)

# Includes against the table of allowed folder edges.
add_test(NAME lint.layering COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/layering.py" "${DORN_ROOT}")
# The check itself, on a small tree with each kind of wrong include.
add_test(NAME lint.layering_check COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/layering_test.py")
set_tests_properties(lint.layering lint.layering_check PROPERTIES LABELS lint TIMEOUT 60)
