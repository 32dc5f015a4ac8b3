# Compiles through ccache when DORN_CCACHE is on (the presets turn it on; the
# top project hands it to the nested device and instrumented builds) and
# ccache is installed; without it the build is the same, only uncached.
#
# ccache's base directory is the source folder: it hashes and compiles with
# paths relative to the build folder, so a clone elsewhere hits the same
# entries, and the prefix maps (cmake/PrefixMap.cmake) turn those paths into
# the ones an uncached build records: cached and uncached objects are the
# same bytes.
option(DORN_CCACHE "Compile through ccache when it is installed" OFF)
if(DORN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(DORN_CCACHE_PROGRAM ccache)
  if(DORN_CCACHE_PROGRAM)
    set(_dorn_launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${DORN_ROOT};${DORN_CCACHE_PROGRAM}")
    foreach(lang C CXX)
      set(CMAKE_${lang}_COMPILER_LAUNCHER "${_dorn_launcher}")
    endforeach()
    message(STATUS "Compiler cache: ${DORN_CCACHE_PROGRAM}")
  else()
    message(STATUS "Compiler cache: none (ccache not installed)")
  endif()
endif()
