# What `cmake --install` puts where (GNU layout under the prefix), and the
# Debian package made from it (cmake/Package.cmake):
#   bin/                        tarnsim, stress_read_dorn_host, refdisc
#   share/dorn/                 the device image with its map and listing
#                               (tarnsim runs it when given no image)
#   share/doc/dorn/             README.md and docs/
#   share/man/man1/, man7/      a manual page per command, and dorn(7) of
#                               the workflows (man/, gzip -9n)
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
              "${DORN_ROOT}/docs/json-reports.md" "${DORN_ROOT}/docs/architecture.md"
              "${DORN_ROOT}/docs/building.md" "${DORN_ROOT}/docs/performance.md"
              "${DORN_ROOT}/docs/emulated-core.md" "${DORN_ROOT}/docs/debugging.md"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

if(NOT DORN_BUILD_HOST)
  return()
endif()

install(TARGETS tarnsim stress_read_dorn_host refdisc RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Manual pages, written by hand in man/ (the options, the fault plan, exit
# statuses, examples); the version, a date and the installed folders are
# filled in here (the date from SOURCE_DATE_EPOCH when set, as the package's
# changelog takes it), then compressed as Debian has them.
find_program(DORN_GZIP gzip REQUIRED)
string(TIMESTAMP DORN_DATE "%Y-%m-%d" UTC)
set(DORN_VERSION "${PROJECT_VERSION}")
set(DORN_SHARE "${CMAKE_INSTALL_FULL_DATADIR}/${PROJECT_NAME}")
set(DORN_DOC "${CMAKE_INSTALL_FULL_DOCDIR}")
set(_dorn_pages)
foreach(page tarnsim.1 stress_read_dorn_host.1 refdisc.1 dorn.7)
  set(out "${CMAKE_BINARY_DIR}/man/${page}")
  configure_file("${DORN_ROOT}/man/${page}.in" "${out}" @ONLY)
  add_custom_command(OUTPUT "${out}.gz"
    COMMAND "${CMAKE_COMMAND}" "-DGZIP=${DORN_GZIP}" "-DIN=${out}" "-DOUT=${out}.gz"
            -P "${DORN_ROOT}/cmake/Gzip.cmake"
    DEPENDS "${out}" "${DORN_ROOT}/cmake/Gzip.cmake"
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND _dorn_pages "${out}.gz")
  string(REGEX MATCH "[0-9]$" section "${page}")
  install(FILES "${out}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_dorn_pages})
