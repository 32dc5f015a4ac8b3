# Every test's temporary files go under this build tree, never the shared
# /tmp: CTest reads this file (a test include file) before it starts any
# test, and the TMPDIR and TEST_TMPDIR it sets there are inherited by every
# test process (GoogleTest's TempDir(), mkdtemp helpers, mktemp, Python's
# tempfile). Each test makes its own mkdtemp folder inside and removes it.
set(DORN_TEST_TMPDIR "${CMAKE_BINARY_DIR}/Testing/tmp")
file(WRITE "${CMAKE_BINARY_DIR}/dorn_test_env.cmake"
  "file(MAKE_DIRECTORY \"${DORN_TEST_TMPDIR}\")\n"
  "set(ENV{TMPDIR} \"${DORN_TEST_TMPDIR}\")\n"
  "set(ENV{TEST_TMPDIR} \"${DORN_TEST_TMPDIR}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  "${CMAKE_BINARY_DIR}/dorn_test_env.cmake")
