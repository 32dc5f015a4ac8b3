# Script mode (cmake -P): makes one host product of device objects (see
# HostRuntime.cmake) and checks it with host-symbol-check.cmake.
#   MODE=runtime: copies OBJECTS and PREFIXED ("|"-separated lists) into
#     WORK_DIR, every symbol defined by a PREFIXED object renamed to dorn_NAME
#     in all of them, and archives the copies into OUT.
#   MODE=program: partially links OBJECTS into one object, renames main to
#     dorn_main, makes every other defined symbol local, and archives it as OUT.
include("${CMAKE_CURRENT_LIST_DIR}/host-symbol-check.cmake")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed:\n${out}")
  endif()
endfunction()

string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" prefixed "${PREFIXED}")
string(REPLACE "|" ";" c_libraries "${C_LIBRARIES}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(REMOVE "${OUT}")

if(MODE STREQUAL "runtime")
  set(renames "${WORK_DIR}/renames.txt")
  dorn_defined_globals(names ${prefixed})
  list(TRANSFORM names REPLACE "^(.+)$" "\\1 dorn_\\1")
  list(JOIN names "\n" text)
  file(WRITE "${renames}" "${text}\n")
  set(copies)
  set(index 0)
  foreach(obj IN LISTS prefixed objects)
    get_filename_component(name "${obj}" NAME)
    # Objects of different folders may share a file name.
    set(copy "${WORK_DIR}/${index}_${name}")
    math(EXPR index "${index} + 1")
    run("${OBJCOPY}" "--redefine-syms=${renames}" "${obj}" "${copy}")
    list(APPEND copies "${copy}")
  endforeach()
elseif(MODE STREQUAL "program")
  set(linked "${WORK_DIR}/linked.o")
  set(copies "${WORK_DIR}/program.o")
  run("${LD}" -r -o "${linked}" ${objects})
  # Both names are kept global: GNU objcopy applies the keep list to the new
  # name, llvm-objcopy (the clang builds') to the old one.
  run("${OBJCOPY}" --redefine-sym main=dorn_main --keep-global-symbol=dorn_main
      --keep-global-symbol=main "${linked}" "${copies}")
else()
  message(FATAL_ERROR "MODE must be runtime or program")
endif()

dorn_check_host_symbols("${c_libraries}" "${OUT}" ${copies})
run("${AR}" rcs "${OUT}" ${copies})
