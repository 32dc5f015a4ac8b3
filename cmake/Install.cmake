# What `cmake --install` puts where (GNU layout under the prefix), and the
# Debian package made from it (cmake/Package.cmake):
#   bin/                        tarnsim, stress_read_dorn_host, refdisc
#   share/dorn/                 the device image with its map and listing
#                               (tarnsim runs it when given no image)
#   share/doc/dorn/             README.md and docs/
#   share/man/man1/             a manual page per command, from its --help
#                               (gzip -9n)
include(GNUInstallDirs)
set(DORN_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}")

if(DORN_BUILD_DEVICE)
  install(FILES
      "${DORN_DEVICE_DIR}/app/stress_read_dorn.elf"
      "${DORN_DEVICE_DIR}/app/stress_read_dorn.map"
      "${DORN_DEVICE_DIR}/app/stress_read_dorn.lst"
    DESTINATION "${DORN_SHARE_DIR}")
endif()
install(FILES "${DORN_ROOT}/README.md" "${DORN_ROOT}/docs/testing-a-real-drive.md"
              "${DORN_ROOT}/docs/json-reports.md"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

if(NOT DORN_BUILD_HOST)
  return()
endif()

install(TARGETS tarnsim stress_read_dorn_host refdisc RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Manual pages, built with everything else when help2man is there.
find_program(DORN_HELP2MAN help2man)
if(NOT DORN_HELP2MAN)
  message(STATUS "Manual pages skipped: no help2man (Debian package help2man)")
  return()
endif()
set(_dorn_summary_tarnsim "run a device image on the emulated core against the simulated device")
set(_dorn_summary_stress_read_dorn_host "run the read-stress test, built for the host, against the simulated device")
set(_dorn_summary_refdisc "master, verify and check the test disc and the test's console log")
set(_dorn_subcommands_refdisc "master;verify;digest;sections;check")
# Installed compressed, as Debian has them (gzip is part of every Debian system).
find_program(DORN_GZIP gzip REQUIRED)
set(_dorn_pages)
foreach(command tarnsim stress_read_dorn_host refdisc)
  set(page "${CMAKE_BINARY_DIR}/man/${command}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${DORN_HELP2MAN}" "-DPROGRAM=$<TARGET_FILE:${command}>"
            "-DNAME=${command}" "-DSUMMARY=${_dorn_summary_${command}}"
            "-DSUBCOMMANDS=${_dorn_subcommands_${command}}" "-DOUT=${page}"
            -P "${DORN_ROOT}/cmake/ManPage.cmake"
    COMMAND "${CMAKE_COMMAND}" "-DGZIP=${DORN_GZIP}" "-DIN=${page}" "-DOUT=${page}.gz"
            -P "${DORN_ROOT}/cmake/Gzip.cmake"
    DEPENDS ${command} "${DORN_ROOT}/cmake/ManPage.cmake" "${DORN_ROOT}/cmake/Gzip.cmake"
    COMMENT "Manual page of ${command}"
    VERBATIM)
  list(APPEND _dorn_pages "${page}.gz")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_dorn_pages})
install(FILES ${_dorn_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
