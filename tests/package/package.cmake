# The Debian package: made with cpack from this build (into a folder of its
# own), then its file list, its dependencies and the installed commands
# checked (check_deb.cmake).
# The package ships the device image.
if(NOT DORN_BUILD_DEVICE)
  return()
endif()
find_program(DORN_DPKG_DEB dpkg-deb)
find_program(DORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DORN_DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(NOT DORN_DPKG_DEB OR NOT DORN_DPKG_SHLIBDEPS OR NOT DORN_DPKG_PARSECHANGELOG)
  dorn_test_left_out("Package test skipped: no dpkg-deb, dpkg-shlibdeps or dpkg-parsechangelog (Debian package dpkg-dev)")
  return()
endif()
add_test(NAME package.deb
  COMMAND "${CMAKE_COMMAND}" "-DCPACK=${CMAKE_CPACK_COMMAND}" "-DDPKG_DEB=${DORN_DPKG_DEB}"
          "-DDPKG_PARSECHANGELOG=${DORN_DPKG_PARSECHANGELOG}"
          "-DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake" "-DVERSION=${PROJECT_VERSION}"
          "-DOUT=${CMAKE_BINARY_DIR}/package-test"
          -P "${CMAKE_CURRENT_LIST_DIR}/check_deb.cmake")
# Without a maintainer (a user with none of the settings Package.cmake reads)
# cpack cannot make a package: the test says so and counts as skipped (with
# DORN_REQUIRE_ALL_TESTS the configure fails instead).
if(NOT DORN_PACKAGE_MAINTAINER)
  dorn_test_left_out("Package test skipped: no package maintainer (DORN_PACKAGE_MAINTAINER, "
                     "DEBFULLNAME and DEBEMAIL, or git's user.name and user.email)")
endif()
set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 120 COST 8
  SKIP_REGULAR_EXPRESSION "SKIP: no package maintainer")
