# The Debian package (`cpack -G DEB` in the build folder): everything
# `cmake --install` puts under the prefix, installed under /usr, stripped,
# with the run-time library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "read-stress test of a disc drive, its simulated device and the disc tools")
set(CPACK_PACKAGE_DESCRIPTION
  "tarnsim runs the test's device image on an emulated ARM926 core against a simulated
device; stress_read_dorn_host runs the same test built for the host; refdisc masters
and verifies the test disc and checks a console log captured from a real run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(DORN_PACKAGE_MAINTAINER "dorn maintainers <dorn@localhost>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORN_PACKAGE_MAINTAINER}")
include(CPack)
