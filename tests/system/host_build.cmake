# The system scenarios on the host build: the same table as on the emulator,
# the same expected statuses and transcripts, and every console text compared
# byte for byte with the one the emulator (dynarmic core) produced for the
# same options.
# Also the first 20 iterations of the test with nothing but its exit status
# and a clean standard error to check (the sanitizer build runs these tests).
if(DORN_BUILD_DEVICE)
  dorn_system_scenarios(host COMPARE_WITH dynarmic COMMAND $<TARGET_FILE:stress_read_dorn_host>)
else()
  dorn_system_scenarios(host COMMAND $<TARGET_FILE:stress_read_dorn_host>)
endif()

add_test(NAME run.iterations_20.host
  COMMAND stress_read_dorn_host --iterations 20 --quiet --no-progress)
set_tests_properties(run.iterations_20.host PROPERTIES
  LABELS host TIMEOUT 120 FAIL_REGULAR_EXPRESSION "Sanitizer|runtime error")
