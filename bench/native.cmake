# The host build's full run against the bare generator work it cannot avoid.
# Run by hand (takes a few minutes): build/bench/native_bench
# (DORN_BENCH_ITERATIONS=N for the first N iterations only).
add_executable(native_bench ${CMAKE_CURRENT_LIST_DIR}/native_bench.cpp)
target_link_libraries(native_bench PRIVATE benchmark::benchmark)
dorn_native_program(native_bench)

# The device image on the JIT core against the host build, the same first N
# iterations in one run: build/bench/emulator_bench (DORN_BENCH_ITERATIONS=N,
# default 500).
if(DORN_BUILD_DEVICE)
  add_executable(emulator_bench ${CMAKE_CURRENT_LIST_DIR}/emulator_bench.cpp)
  target_link_libraries(emulator_bench PRIVATE dorn_emu benchmark::benchmark)
  target_compile_definitions(emulator_bench PRIVATE
    "DORN_BENCH_IMAGE=\"${DORN_DEVICE_DIR}/app/stress_read_dorn.elf\"")
  dorn_native_program(emulator_bench)
  add_dependencies(emulator_bench device)
endif()

# Going back under gdb at iterations 10, 100 and 1000 (a reverse step and a
# reverse continue), beside the forward run to there: build/bench/reverse_bench.
if(DORN_BUILD_DEVICE)
  add_executable(reverse_bench ${CMAKE_CURRENT_LIST_DIR}/reverse_bench.cpp)
  target_link_libraries(reverse_bench PRIVATE dorn_gdb benchmark::benchmark)
  target_compile_definitions(reverse_bench PRIVATE
    "DORN_BENCH_IMAGE=\"${DORN_DEVICE_DIR}/app/stress_read_dorn.elf\"")
  dorn_native_program(reverse_bench)
  add_dependencies(reverse_bench device)
endif()
