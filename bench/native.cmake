# The host build's full run against the bare generator work it cannot avoid.
# Run by hand (takes a few minutes): build/bench/native_bench
# (DORN_BENCH_ITERATIONS=N for the first N iterations only).
add_executable(native_bench ${CMAKE_CURRENT_LIST_DIR}/native_bench.cpp)
target_link_libraries(native_bench PRIVATE benchmark::benchmark)
dorn_native_program(native_bench)
