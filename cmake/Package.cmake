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
# gdb-multiarch is what `tarnsim --gdb` serves.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gdb-multiarch")
# The maintainer: -DDORN_PACKAGE_MAINTAINER="Name <address>", else Debian's
# DEBFULLNAME and DEBEMAIL, else git's user.name and user.email.
if(DORN_PACKAGE_MAINTAINER STREQUAL "dorn maintainers <dorn@localhost>")
  unset(DORN_PACKAGE_MAINTAINER CACHE)  # the former default, kept in older build folders
endif()
if(NOT DORN_PACKAGE_MAINTAINER)
  set(_dorn_name "$ENV{DEBFULLNAME}")
  set(_dorn_mail "$ENV{DEBEMAIL}")
  find_package(Git QUIET)
  if(GIT_FOUND AND (_dorn_name STREQUAL "" OR _dorn_mail STREQUAL ""))
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${DORN_ROOT}" config user.name
      OUTPUT_VARIABLE _dorn_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${DORN_ROOT}" config user.email
      OUTPUT_VARIABLE _dorn_git_mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_dorn_name STREQUAL "")
      set(_dorn_name "${_dorn_git_name}")
    endif()
    if(_dorn_mail STREQUAL "")
      set(_dorn_mail "${_dorn_git_mail}")
    endif()
  endif()
  if(_dorn_name STREQUAL "" OR _dorn_mail STREQUAL "")
    message(STATUS "Debian package: no maintainer set (DORN_PACKAGE_MAINTAINER, DEBFULLNAME "
                   "and DEBEMAIL, or git's user.name and user.email); cpack will refuse")
  else()
    set(DORN_PACKAGE_MAINTAINER "${_dorn_name} <${_dorn_mail}>")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORN_PACKAGE_MAINTAINER}")

# Reproducible: the package's file times and the changelog's date are
# SOURCE_DATE_EPOCH, by default the time of the commit built (git), else of
# this configure. cpack reads the variable from its environment, which the
# project's CPack file sets.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DORN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${DORN_ROOT}" log -1 --format=%ct
      OUTPUT_VARIABLE DORN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT DORN_SOURCE_DATE_EPOCH)
    string(TIMESTAMP DORN_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${DORN_SOURCE_DATE_EPOCH}")
endif()
file(WRITE "${CMAKE_BINARY_DIR}/deb/cpack_project.cmake"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} \"${DORN_SOURCE_DATE_EPOCH}\")\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/deb/cpack_project.cmake")

# What every Debian package carries beside its files: the copyright notice
# and a changelog under share/doc/dorn/ (the changelog gzip -9n, dated by
# SOURCE_DATE_EPOCH, above), and lintian's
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
