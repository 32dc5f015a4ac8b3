// What the benchmarks of whole runs share: the process's CPU time (steadier
// than the wall clock on a busy machine) and how many of the test's
// iterations to run (DORN_BENCH_ITERATIONS, 1 to 10000; anything else runs
// them all).
#pragma once

#include <time.h>

#include <cstdint>
#include <cstdlib>

#include "hostio/number.h"

namespace dorn_bench {

constexpr uint32_t kTestIterations = 10000;

inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline uint32_t iterations(uint32_t unset) {
  const char* env = std::getenv("DORN_BENCH_ITERATIONS");
  if (!env) return unset;
  const auto n = tarn::hostio::parse_number(env, kTestIterations);
  return n && *n > 0 ? static_cast<uint32_t>(*n) : kTestIterations;
}

}  // namespace dorn_bench
