# cmake -DCPACK=... -DDPKG_DEB=... -DDPKG_PARSECHANGELOG=... -DCONFIG=CPackConfig.cmake
#       -DVERSION=x.y.z -DOUT=dir -P check_deb.cmake
# Makes the Debian package in OUT and fails (FATAL_ERROR) unless it holds the
# three commands, the device image with its map and listing, the compressed
# manual pages, the docs, the copyright file, a changelog and the lintian
# overrides, all under /usr; depends on the run-time libraries and no
# development package; suggests gdb-multiarch and names a real maintainer;
# comes out byte for byte the same when packed again; and, unpacked, runs
# tarnsim on its shipped image and refdisc.
file(REMOVE_RECURSE "${OUT}")
# The maintainer cpack would write, as the build's CPack configuration has
# it (the top project sets it after the tests' folder is read).
include("${CONFIG}")
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message("SKIP: no package maintainer (DORN_PACKAGE_MAINTAINER, DEBFULLNAME and DEBEMAIL, "
          "or git's user.name and user.email, then configure again)")
  return()
endif()
execute_process(COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${OUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB deb "${OUT}/*.deb")
if(NOT rc EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --contents "${deb}" OUTPUT_VARIABLE contents)
foreach(path
    usr/bin/tarnsim usr/bin/stress_read_dorn_host usr/bin/refdisc
    usr/share/dorn/stress_read_dorn.elf usr/share/dorn/stress_read_dorn.map
    usr/share/dorn/stress_read_dorn.lst
    usr/share/man/man1/tarnsim.1.gz usr/share/man/man1/stress_read_dorn_host.1.gz
    usr/share/man/man1/refdisc.1.gz usr/share/man/man7/dorn.7.gz
    usr/share/doc/dorn/README.md usr/share/doc/dorn/json-reports.md
    usr/share/doc/dorn/copyright usr/share/doc/dorn/changelog.gz
    usr/share/lintian/overrides/dorn)
  if(NOT contents MATCHES " \\./${path}\n")
    message(FATAL_ERROR "the package lacks /${path}:\n${contents}")
  endif()
endforeach()
if(contents MATCHES " \\./([^u][^\n]*|u[^s][^\n]*)\n")
  message(FATAL_ERROR "the package installs outside /usr: ${CMAKE_MATCH_1}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" Depends
  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(library libc6 libstdc\\+\\+6 libdynarmic6 libunicorn2 libcapstone4 libfmt9)
  if(NOT depends MATCHES "(^|, )${library} \\(>= ")
    message(FATAL_ERROR "Depends lacks ${library} with a version: ${depends}")
  endif()
endforeach()
if(depends MATCHES "-dev")
  message(FATAL_ERROR "Depends names a development package: ${depends}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" Suggests Maintainer
  OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT fields MATCHES "Suggests: gdb-multiarch")
  message(FATAL_ERROR "the package does not suggest gdb-multiarch:\n${fields}")
endif()
if(fields MATCHES "localhost|Maintainer: *\n|Maintainer: *$")
  message(FATAL_ERROR "the package has no real maintainer:\n${fields}")
endif()

# Reproducible: the same build packed again, later, gives the same bytes.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
execute_process(COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${OUT}/again"
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB again "${OUT}/again/*.deb")
if(NOT rc EQUAL 0 OR NOT again)
  message(FATAL_ERROR "the second cpack failed:\n${log}")
endif()
file(SHA256 "${deb}" first_hash)
file(SHA256 "${again}" second_hash)
if(NOT first_hash STREQUAL second_hash)
  message(FATAL_ERROR "two packs of one build differ: ${deb} ${again}")
endif()

# Unpacked, the commands run, tarnsim on the image beside it.
set(root "${OUT}/root")
execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${root}" RESULT_VARIABLE rc)
execute_process(COMMAND "${root}/usr/bin/tarnsim" --iterations 2 --quiet --progress=never
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "run ended: iterations-reached; test passed")
  message(FATAL_ERROR "the packaged tarnsim failed (status ${rc}):\n${err}")
endif()
execute_process(COMMAND "${root}/usr/bin/refdisc" digest 0 32 OUTPUT_VARIABLE digest RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT digest STREQUAL "c6eadeda8f77e3ed668a9bec742e5d5c\n")
  message(FATAL_ERROR "the packaged refdisc failed (status ${rc}): ${digest}")
endif()
# The compressed manual page is one, the changelog a Debian changelog of
# this version.
execute_process(COMMAND gzip -dc "${root}/usr/share/man/man1/tarnsim.1.gz" OUTPUT_VARIABLE page)
if(NOT page MATCHES "\n\\.TH TARNSIM \"1\"")
  message(FATAL_ERROR "the packaged tarnsim.1.gz is no manual page:\n${page}")
endif()
execute_process(COMMAND gzip -dc "${root}/usr/share/doc/dorn/changelog.gz"
  OUTPUT_FILE "${OUT}/changelog")
execute_process(COMMAND "${DPKG_PARSECHANGELOG}" -l "${OUT}/changelog" --show-field Version
  OUTPUT_VARIABLE version ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "${VERSION}" OR err)
  message(FATAL_ERROR "the packaged changelog is not a Debian changelog of ${VERSION}: ${version}\n${err}")
endif()
file(REMOVE_RECURSE "${root}")
message(STATUS "${deb}: files, Depends (${depends}) and the unpacked commands are right")
