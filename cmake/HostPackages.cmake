# The packages the host side's libraries and commands build with, found
# once for the main project and the instrumented build (tests/fuzz).
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
pkg_check_modules(CAPSTONE REQUIRED IMPORTED_TARGET capstone)
pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
# 6.4: sim/emu/jit_ir.h declares members of this version's IR interface.
find_package(dynarmic 6.4...<6.5 REQUIRED)
find_package(fmt REQUIRED)
# Every file that links fmt calls one compiled copy of its formatting engine
# instead of compiling its own (see cmake/fmt_engine.h).
add_library(dorn_fmt_engine STATIC "${DORN_ROOT}/cmake/fmt_engine.cpp")
target_include_directories(dorn_fmt_engine PRIVATE "${DORN_ROOT}")
target_compile_definitions(dorn_fmt_engine PRIVATE
  "$<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>")
set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_OPTIONS
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${DORN_ROOT}/cmake/fmt_engine.h>")
set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_LINK_LIBRARIES dorn_fmt_engine)
find_package(CLI11 REQUIRED)
find_package(nlohmann_json REQUIRED)
