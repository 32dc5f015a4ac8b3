# Benchmarks of the ISAAC generator and MD5 (lib/), the latter side by side
# with OpenSSL's MD5 over the same data. Run by hand, e.g.
#   build/bench/md5_bench --benchmark_repetitions=5
add_executable(rand_bench ${CMAKE_CURRENT_LIST_DIR}/rand_bench.cpp)
target_link_libraries(rand_bench PRIVATE dorn_runtime_host benchmark::benchmark)

add_executable(md5_bench ${CMAKE_CURRENT_LIST_DIR}/md5_bench.cpp)
target_link_libraries(md5_bench PRIVATE dorn_runtime_host OpenSSL::Crypto benchmark::benchmark)
