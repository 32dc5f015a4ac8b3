# cmake -DGZIP=... -DIN=file -DOUT=file.gz -P Gzip.cmake
# Compresses IN into OUT the way Debian ships manual pages and changelogs
# (gzip -9n: best compression, no name or time stamp, so the same input
# always gives the same bytes).
execute_process(COMMAND "${GZIP}" -9nc "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip failed for ${IN}")
endif()
