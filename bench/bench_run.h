// What the benchmarks of whole runs share: the process's CPU time (steadier
// than the wall clock on a busy machine), how many of the test's iterations
// to run (DORN_BENCH_ITERATIONS, 1 to 10000; anything else runs them all),
// and the silent model they run on.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "hostio/number.h"
#include "sim/platform/platform.h"

namespace dorn_bench {

constexpr uint32_t kTestIterations = 10000;

inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline uint32_t iterations(uint32_t unset) {
  const char* env = std::getenv("DORN_BENCH_ITERATIONS");
  if (!env) return unset;
  const auto n = tarn::hostio::parse_number(env, kTestIterations);
  return n && *n > 0 ? static_cast<uint32_t>(*n) : kTestIterations;
}

// A model for the first n iterations, quiet and without a progress line; null
// with the benchmark skipped (its reason given) when it cannot be made.
inline std::unique_ptr<tarn::platform::Platform> make_model(benchmark::State& state, uint32_t n) {
  tarn::platform::PlatformOptions o;
  o.quiet = true;
  o.progress = tarn::platform::ProgressMode::kNever;
  if (n < kTestIterations) o.iterations = n;
  auto made = tarn::platform::Platform::create(o);
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return nullptr;
  }
  return std::move(*made);
}

}  // namespace dorn_bench
