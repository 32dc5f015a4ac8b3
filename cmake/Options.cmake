# The compile options of the project's own host code, as INTERFACE targets
# rather than directory-wide flags: dorn_options (the warnings) for every
# target, dorn_test_options for the tests. Warnings become errors through
# CMAKE_COMPILE_WARNING_AS_ERROR (the presets), not here.
add_library(dorn_options INTERFACE)
target_compile_options(dorn_options INTERFACE -Wall -Wextra)

# dorn_use_options(OPTIONS DIR): links the INTERFACE target OPTIONS into every
# target that compiles code in folder DIR and the folders added below it, so
# a target added later takes the project's options without being listed.
# Call it once the folder's targets exist.
function(dorn_use_options options dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE ${options})
    endif()
  endforeach()
  get_property(folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    dorn_use_options(${options} "${folder}")
  endforeach()
endfunction()

# A test that needs a tool the machine lacks is left out with a note; with
# DORN_REQUIRE_ALL_TESTS (on in the ci preset) the configure fails instead,
# so a green run there has run every test.
option(DORN_REQUIRE_ALL_TESTS "Fail the configure when a test would be left out for a missing tool" OFF)

# dorn_test_left_out(WHY...): the note (its pieces joined), or with
# DORN_REQUIRE_ALL_TESTS the error.
function(dorn_test_left_out)
  string(JOIN "" why ${ARGV})
  if(DORN_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${why} (DORN_REQUIRE_ALL_TESTS is on)")
  endif()
  message(STATUS "${why}")
endfunction()
