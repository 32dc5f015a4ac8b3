# Runs the test images of tests/target under tarnsim. Each image's main
# returns its number of failed checks, which becomes tarnsim's exit status;
# the console test and the window-store test also check what tarnsim reports,
# through expect.sh (status, then patterns that must appear in order).
if(NOT (DORN_BUILD_DEVICE AND TARGET tarnsim))
  return()
endif()

set(_images "${DORN_DEVICE_DIR}/tests/target")
set(_tarnsim $<TARGET_FILE:tarnsim> --watchdog 60)
set(_expect "${CMAKE_CURRENT_LIST_DIR}/expect.sh")

foreach(name isaac md5 format window divide)
  add_test(NAME target_${name} COMMAND ${_tarnsim} "${_images}/${name}_test.elf")
  set_tests_properties(target_${name} PROPERTIES LABELS target)
endforeach()

# printf hands the console at most 15 characters at a time: the 36-character
# start line goes out as 15, 15 and 6.
add_test(NAME target_console_batches
  COMMAND ${_expect} 0
    [[console batch len=15 "Stress tests st"]]
    [[console batch len=15 "arting in 10 se"]]
    [[console batch len=6 "conds\\n"]]
    -- ${_tarnsim} --trace console "${_images}/format_test.elf")

# A byte store into the word-only window stops the run with the window-store
# status, naming the address and the storing instruction.
add_test(NAME target_window_store
  COMMAND ${_expect} 5 "0x01000001" "strb"
    -- ${_tarnsim} "${_images}/window_store.elf")
set_tests_properties(target_console_batches target_window_store PROPERTIES LABELS target)
