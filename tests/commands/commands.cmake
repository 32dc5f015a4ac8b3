# The commands as users run them (tests/commands/*.py): files, numbers,
# signals and the progress line, with pipes and on a pseudo-terminal. Each
# script gets the programs' paths as NAME=PATH arguments.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND OR NOT TARGET stress_read_dorn_host OR NOT TARGET refdisc
   OR NOT TARGET tarnsim OR NOT DORN_BUILD_DEVICE)
  message(STATUS "Command tests skipped: python3, the host build, tarnsim or refdisc missing")
  return()
endif()

set(_dorn_programs
  host=$<TARGET_FILE:stress_read_dorn_host>
  tarnsim=$<TARGET_FILE:tarnsim>
  image=${DORN_DEVICE_DIR}/app/stress_read_dorn.elf
  refdisc=$<TARGET_FILE:refdisc>)
foreach(name files sweeps signals progress)
  add_test(NAME commands.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${name}_test.py ${_dorn_programs})
  # Each keeps a program busy next to the script: on a 2-core machine it runs
  # alone, so timed tests beside it (the fuzz smoke runs) keep their cores.
  set_tests_properties(commands.${name} PROPERTIES LABELS commands TIMEOUT 120 PROCESSORS 2)
endforeach()
