# Benchmarks of refdisc: the stream generator alone against mastering to a
# file (master must keep at least 0.8 of the generator's rate), and checking
# a complete log. Run by hand, e.g.
#   build/bench/refdisc_bench --benchmark_repetitions=3
#   REFDISC_BENCH_DIR=/path/on/the/target/disc build/bench/refdisc_bench
add_executable(refdisc_bench ${CMAKE_CURRENT_LIST_DIR}/refdisc_bench.cpp)
target_link_libraries(refdisc_bench PRIVATE refdisc_core benchmark::benchmark)
