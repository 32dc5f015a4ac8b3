# The developer build (RelWithDebInfo, the default preset) compiles the files
# below at -Og instead of -O2. They parse command lines (CLI11) and write
# reports (nlohmann-json): code that runs once per command, whose compile
# time is nearly all those header libraries' code built again in each file
# (CLI11 2.1 builds its validator objects in every file that includes it).
# -Og takes a fifth to a half off each (command_line.cpp 25 s to 13 s on one
# core) and keeps the full debug information; the files that do the work of
# a run keep -O2. Release (the package, the ci preset) keeps its own level,
# and with it the warnings only the optimiser finds.
set(_dorn_command_line_code
  hostio/cli_validators.cpp
  hostio/command_line.cpp
  hostio/help_formatter.cpp
  sim/emu/profile_output.cpp
  sim/emu/tarnsim_main.cpp
  sim/front_end/cli.cpp
  sim/front_end/front_end.cpp
  sim/front_end/report.cpp
  tools/refdisc/main.cpp
  tools/refdisc/render.cpp)
foreach(file IN LISTS _dorn_command_line_code)
  # Source properties belong to the folder whose targets compile the file.
  get_filename_component(folder "${DORN_ROOT}/${file}" DIRECTORY)
  set_source_files_properties("${DORN_ROOT}/${file}" DIRECTORY "${folder}"
    PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-Og>")
endforeach()
