# The host build's full run against the bare generator work it cannot avoid.
# Run by hand (takes a few minutes): build/bench/native_bench
# (DORN_BENCH_ITERATIONS=N for the first N iterations only).
add_executable(native_bench ${CMAKE_CURRENT_LIST_DIR}/native_bench.cpp)
target_link_libraries(native_bench PRIVATE benchmark::benchmark)
dorn_native_program(native_bench)

# A benchmark that runs the shipped device image, built after it and told
# its path.
function(dorn_image_bench name library)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${library} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    "DORN_BENCH_IMAGE=\"${DORN_DEVICE_DIR}/app/stress_read_dorn.elf\"")
  dorn_native_program(${name})
  add_dependencies(${name} device)
endfunction()

if(DORN_BUILD_DEVICE)
  # The device image on the JIT core against the host build, the same first
  # N iterations in one run: build/bench/emulator_bench
  # (DORN_BENCH_ITERATIONS=N, default 500).
  dorn_image_bench(emulator_bench dorn_emu)
  # Going back under gdb at iterations 10, 100 and 1000 (a reverse step and a
  # reverse continue), beside the forward run to there: build/bench/reverse_bench.
  dorn_image_bench(reverse_bench dorn_gdb)
endif()
