# The commands as users run them (tests/commands/*.py): files, numbers,
# signals and the progress line, with pipes and on a pseudo-terminal. Each
# script gets the programs' paths as NAME=PATH arguments.
# They run the device image, so they need the device half.
if(NOT DORN_BUILD_DEVICE)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  dorn_test_left_out("Command tests skipped: no python3")
  return()
endif()

set(_dorn_programs
  host=$<TARGET_FILE:stress_read_dorn_host>
  tarnsim=$<TARGET_FILE:tarnsim>
  image=${DORN_DEVICE_DIR}/app/stress_read_dorn.elf
  refdisc=$<TARGET_FILE:refdisc>
  man=${CMAKE_BINARY_DIR}/man
  runsh=${DORN_ROOT}/scripts/run.sh)
if(DORN_REQUIRE_ALL_TESTS)
  list(APPEND _dorn_programs require_all=1)
endif()
# Each test with its seconds on 2 cores (its COST).
foreach(name_cost files:9 sweeps:11 signals:4 progress:11 manual:1 usage:1 flame_graph:3)
  string(REPLACE ":" ";" name_cost "${name_cost}")
  list(GET name_cost 0 name)
  list(GET name_cost 1 cost)
  add_test(NAME commands.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${name}_test.py ${_dorn_programs})
  # Each keeps a program busy next to the script (about one core in all), so
  # it takes a lock of its own that every timed fuzz smoke run takes too
  # (fuzz.cmake, included after this file): a smoke run never shares its core
  # with a command test, while the command tests still run beside each other
  # and beside the untimed tests.
  set_tests_properties(commands.${name} PROPERTIES LABELS commands TIMEOUT 120 COST ${cost}
    RESOURCE_LOCK busy.commands.${name})
  list(APPEND DORN_BUSY_TEST_LOCKS busy.commands.${name})
endforeach()
