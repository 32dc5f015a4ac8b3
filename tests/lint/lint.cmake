# Style kept by the tools: lint.format runs clang-format over every C++
# source of the tree, lint.tidy runs clang-tidy (the checks of the root's
# .clang-tidy, every finding an error) over the host side's own sources,
# with the compile commands of this build, skipping those unchanged since a
# clean check; lint.layering checks every tracked source's includes against
# the table of allowed folder edges in layering.py.
find_program(DORN_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
find_program(DORN_CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)

add_test(NAME lint.format
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/format.sh" "${DORN_ROOT}" "${DORN_CLANG_FORMAT}")
set_tests_properties(lint.format PROPERTIES LABELS lint TIMEOUT 120)

# clang-tidy checks only the files whose inputs changed since they were last
# found clean (tests/lint/tidy.py: the stored base beside it, then this
# build's own record); the dependency lists come from Ninja.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_dorn_tidy_ninja)
if(CMAKE_GENERATOR MATCHES "Ninja")
  set(_dorn_tidy_ninja --ninja "${CMAKE_MAKE_PROGRAM}")
endif()
add_test(NAME lint.tidy
  COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/tidy.py"
    --clang-tidy "${DORN_CLANG_TIDY}" --build "${CMAKE_BINARY_DIR}" --source "${DORN_ROOT}"
    --filter "^${DORN_ROOT}/(common|hostio|reference|sim|tools|version)/" ${_dorn_tidy_ninja})
set_tests_properties(lint.tidy PROPERTIES LABELS lint TIMEOUT 900 PROCESSORS 2)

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
