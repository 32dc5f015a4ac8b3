# The system scenarios on the host build: the same table as on the emulator,
# the same expected statuses and transcripts, and every console text compared
# byte for byte with the one the emulator produced for the same options.
set(_dorn_host_compare "")
if(DORN_BUILD_DEVICE)
  set(_dorn_host_compare --compare "${DORN_SYSTEM_OUT}/emulator")
endif()
add_test(NAME system_host
  COMMAND scenario_runner
    --table "${DORN_SYSTEM_DIR}/scenarios.json"
    --transcripts "${DORN_SYSTEM_DIR}/transcripts"
    --save "${DORN_SYSTEM_OUT}/host"
    ${_dorn_host_compare}
    -- $<TARGET_FILE:stress_read_dorn_host>)
set_tests_properties(system_host PROPERTIES LABELS system TIMEOUT 300)
if(_dorn_host_compare)
  set_tests_properties(system_host PROPERTIES FIXTURES_REQUIRED system_emulator)
endif()
