# Style kept by the tools: lint.format runs clang-format over every C++
# source of the tree, lint.tidy runs clang-tidy (the checks of the root's
# .clang-tidy, every finding an error) over the host side's own sources,
# with the compile commands of this build.
find_program(DORN_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
find_program(DORN_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 REQUIRED)
find_program(DORN_CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)

add_test(NAME lint.format
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/format.sh" "${DORN_ROOT}" "${DORN_CLANG_FORMAT}")
set_tests_properties(lint.format PROPERTIES LABELS lint TIMEOUT 120)

add_test(NAME lint.tidy
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/tidy.sh" "${DORN_RUN_CLANG_TIDY}" "${DORN_CLANG_TIDY}"
    "${CMAKE_BINARY_DIR}" "^${DORN_ROOT}/(common|hostio|reference|sim|tools|version)/")
set_tests_properties(lint.tidy PROPERTIES LABELS lint TIMEOUT 900 PROCESSORS 2)
