# The Debian package: made with cpack from this build (into a folder of its
# own), then its file list, its dependencies and the installed commands
# checked (check_deb.cmake).
if(NOT (TARGET tarnsim AND TARGET refdisc AND TARGET stress_read_dorn_host AND DORN_BUILD_DEVICE))
  return()
endif()
find_program(DORN_DPKG_DEB dpkg-deb)
find_program(DORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DORN_DPKG_DEB OR NOT DORN_DPKG_SHLIBDEPS)
  message(STATUS "Package test skipped: no dpkg-deb or dpkg-shlibdeps (Debian package dpkg-dev)")
  return()
endif()
add_test(NAME package.deb
  COMMAND "${CMAKE_COMMAND}" "-DCPACK=${CMAKE_CPACK_COMMAND}" "-DDPKG_DEB=${DORN_DPKG_DEB}"
          "-DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake" "-DOUT=${CMAKE_BINARY_DIR}/package-test"
          -P "${CMAKE_CURRENT_LIST_DIR}/check_deb.cmake")
set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 120)
