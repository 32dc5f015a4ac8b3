# The check that device code compiled for the host defines no global symbol
# the host C library also exports (or `main`): such a symbol would replace the
# library's routine for the whole host program. Used by host-objects.cmake on
# every product it makes, and in script mode (cmake -P, FILES and C_LIBRARIES
# as "|"-separated lists) by the test that shows the check catches a clash.

# dorn_defined_globals(OUT FILES...): the global symbols FILES define.
function(dorn_defined_globals out_var)
  set(names)
  if(ARGN)
    execute_process(COMMAND "${NM}" -g --defined-only --format=posix ${ARGN}
      RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm failed: ${err}")
    endif()
    string(REGEX MATCHALL "\n[^ \n:]+ [A-Za-z] " lines "\n${text}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^\n([^ ]+) .*$" "\\1" name "${line}")
      list(APPEND names "${name}")
    endforeach()
    list(REMOVE_DUPLICATES names)
  endif()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# dorn_check_host_symbols(C_LIBRARIES WHAT FILES...): fails naming each clash
# in WHAT (the product FILES make up).
function(dorn_check_host_symbols c_libraries what)
  dorn_defined_globals(defined ${ARGN})
  execute_process(COMMAND "${NM}" -D --defined-only --format=posix ${c_libraries}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm -D failed: ${err}")
  endif()
  set(text "\n${text}")
  set(clashes)
  foreach(name IN LISTS defined)
    # Symbol names hold letters, digits, '_', '.' and '$'.
    string(REPLACE "." "\\." pattern "${name}")
    string(REPLACE "$" "\\$" pattern "${pattern}")
    if(name STREQUAL "main" OR text MATCHES "\n${pattern}(@[^ ]*)? [^A]")
      list(APPEND clashes "${name}")
    endif()
  endforeach()
  if(clashes)
    list(JOIN clashes ", " list)
    message(FATAL_ERROR "device code defines global symbols of the host C library: ${list}"
      " (in ${what}); they would replace the library's for the whole host program")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "|" ";" files "${FILES}")
  string(REPLACE "|" ";" c_libraries "${C_LIBRARIES}")
  dorn_check_host_symbols("${c_libraries}" "${FILES}" ${files})
endif()
