# The Debian package (`cpack -G DEB` in the build folder): everything
# `cmake --install` puts under the prefix, installed under /usr, stripped,
# with the run-time library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "read-stress test of a disc drive, its simulated device and the disc tools")
set(CPACK_PACKAGE_DESCRIPTION
  "tarnsim runs the test's device image on an emulated ARM926 core against a
simulated device; stress_read_dorn_host runs the same test built for the host;
refdisc masters and verifies the test disc and checks a console log captured
from a real run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(DORN_PACKAGE_MAINTAINER "dorn maintainers <dorn@localhost>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORN_PACKAGE_MAINTAINER}")

# What every Debian package carries beside its files: the copyright notice
# and a changelog under share/doc/dorn/ (the changelog gzip -9n, dated by
# SOURCE_DATE_EPOCH when set, else by this configure), and lintian's
# overrides for the device image, which is data for tarnsim, not a program
# of this machine (the reasons are in the file).
find_program(DORN_GZIP gzip REQUIRED)
string(TIMESTAMP DORN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${DORN_ROOT}/cmake/deb/changelog.in" "${CMAKE_BINARY_DIR}/deb/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/deb/changelog.gz"
  COMMAND "${CMAKE_COMMAND}" "-DGZIP=${DORN_GZIP}" "-DIN=${CMAKE_BINARY_DIR}/deb/changelog"
          "-DOUT=${CMAKE_BINARY_DIR}/deb/changelog.gz" -P "${DORN_ROOT}/cmake/Gzip.cmake"
  DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog" "${DORN_ROOT}/cmake/Gzip.cmake"
  VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog.gz")
install(FILES "${DORN_ROOT}/cmake/deb/copyright" "${CMAKE_BINARY_DIR}/deb/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${DORN_ROOT}/cmake/deb/lintian-overrides"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME "${PROJECT_NAME}")
include(CPack)
