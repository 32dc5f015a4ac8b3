# Runs the test images of tests/target under tarnsim. Each image's main
# returns its number of failed checks, which tarnsim turns into its exit
# status. Two images print lines of the test's own log (the reference digest's
# progress lines, the start line), so tarnsim judges them as a run without a
# verdict (status 1); those are checked through expect.sh instead: the status,
# then patterns that must appear in order, among them the check summary.
# They run on the default core (dynarmic) with exact fault reports (cheap for
# images this small), and both_cores.sh runs each image on both cores and
# checks that the runs agree.
if(NOT DORN_BUILD_DEVICE)
  return()
endif()

set(_images "${DORN_DEVICE_DIR}/tests/target")
set(_tarnsim $<TARGET_FILE:tarnsim> --watchdog 60 --exact-faults)
set(_expect "${CMAKE_CURRENT_LIST_DIR}/expect.sh")

foreach(name md5 window divide)
  add_test(NAME target_${name} COMMAND ${_tarnsim} "${_images}/${name}_test.elf")
endforeach()

add_test(NAME target_isaac
  COMMAND ${_expect} 1 "^PASS [0-9]+ checks$"
    -- ${_tarnsim} "${_images}/isaac_test.elf")

# printf hands the console at most 15 characters at a time: the 36-character
# start line goes out as 15, 15 and 6.
add_test(NAME target_format
  COMMAND ${_expect} 1
    [[console batch len=15 "Stress tests st"$]]
    [[console batch len=15 "arting in 10 se"$]]
    [[console batch len=6 "conds\\n"$]]
    "^PASS [0-9]+ checks$"
    -- ${_tarnsim} --trace console "${_images}/format_test.elf")

# A byte store into the word-only window stops the run with the window-store
# status, naming the address and the storing instruction.
add_test(NAME target_window_store
  COMMAND ${_expect} 5 "byte store to 0x01000001 .*: strb "
    -- ${_tarnsim} "${_images}/window_store.elf")

set(_names target_md5 target_window target_divide target_isaac target_format target_window_store)
foreach(image md5_test window_test divide_test isaac_test format_test window_store)
  add_test(NAME target_cores_${image}
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/both_cores.sh" $<TARGET_FILE:tarnsim>
      "${_images}/${image}.elf" --watchdog 60 --exact-faults --trace console)
  list(APPEND _names target_cores_${image})
endforeach()
set_tests_properties(${_names} PROPERTIES LABELS target)
