# Sources and the build folder appear in debug information, __FILE__ and
# assertion texts relative to ".", so builds of one commit in different
# folders give the same bytes (tests/image/reproducible.sh,
# scripts/check-reproducible.sh). gdb finds the sources when run in the
# source folder, elsewhere after `directory SOURCE_FOLDER`.
#
# The maps also cover the relative paths ccache hands the compiler when its
# base directory is the source folder (cmake/CompilerCache.cmake): sources as
# the source folder seen from the build folder (e.g. "../sim/x.cpp"), the
# build folder's own files relative to it ("version/revision.cpp", which the
# last map gives uncached builds too), so a cached object is the uncached
# one. GCC tries the last map first, so the build folder's come last; GCC 12
# hands only the -fdebug-prefix-map form on to the assembler.
file(RELATIVE_PATH _dorn_root_from_build "${CMAKE_BINARY_DIR}" "${DORN_ROOT}")
string(REGEX REPLACE "/$" "" _dorn_root_from_build "${_dorn_root_from_build}")
set(_dorn_prefix_maps "${DORN_ROOT}=.")
if(_dorn_root_from_build)
  list(APPEND _dorn_prefix_maps "${_dorn_root_from_build}=.")
endif()
list(APPEND _dorn_prefix_maps "${CMAKE_BINARY_DIR}=." "${CMAKE_BINARY_DIR}/=")
foreach(_dorn_map IN LISTS _dorn_prefix_maps)
  add_compile_options("-ffile-prefix-map=${_dorn_map}"
    "$<$<COMPILE_LANGUAGE:ASM>:-fdebug-prefix-map=${_dorn_map}>")
endforeach()
