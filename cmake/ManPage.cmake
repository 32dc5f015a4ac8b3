# cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DSUMMARY=... -DOUT=...
#       [-DSUBCOMMANDS=a;b] -P ManPage.cmake
# Writes the manual page OUT of PROGRAM from its own --help and --version
# text with help2man, so the page says what the command says. For a command
# with subcommands, each subcommand's --help is added as a section of its own.
set(include_file "${OUT}.include")
file(WRITE "${include_file}" "")
foreach(sub IN LISTS SUBCOMMANDS)
  execute_process(COMMAND "${PROGRAM}" ${sub} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${sub} --help failed")
  endif()
  # Kept as printed (no filling); roff's escape character doubled.
  string(REPLACE "\\" "\\e" help "${help}")
  file(APPEND "${include_file}" "[${NAME} ${sub}]\n.nf\n${help}.fi\n")
endforeach()
set(include_option)
if(SUBCOMMANDS)
  set(include_option "--include=${include_file}")
endif()
# The first line of --version only: tarnsim adds the image it would run,
# which in the build tree is this build's.
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
string(REGEX REPLACE "\n.*" "" version "${version}")
if(NOT rc EQUAL 0 OR version STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --version failed")
endif()
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--name=${SUMMARY}" --section=1
          "--version-string=${version}" ${include_option} "--output=${OUT}" "${PROGRAM}"
  RESULT_VARIABLE rc)
file(REMOVE "${include_file}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
