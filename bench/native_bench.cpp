// The host build's speed: the full run of the test (all 10000 iterations, in
// virtual time, console not echoed) against the bare generator work that run
// cannot avoid: for each iteration, a fresh zero-seeded context, a skip of
// offset / 4 draws (whole batches run without results) and size / 4 draws
// consumed. The full run reports its ratio to the bare draws (the target is
// at most 1.05).
//
// DORN_BENCH_ITERATIONS=N shortens both sides to the first N iterations.
// The program's globals live in this process, so the full run runs once.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_run.h"
#include "lib/rand.h"
#include "sim/native/runner.h"
#include "sim/platform/platform.h"

namespace {

using dorn_bench::cpu_seconds;
using dorn_bench::kTestIterations;

// The iterations to run: DORN_BENCH_ITERATIONS, else the default given here.
uint32_t iterations() { return dorn_bench::iterations(kTestIterations); }

double g_bare_seconds = 0;      // wall clock
double g_bare_cpu_seconds = 0;  // this process's CPU time: steadier on a busy machine

void zero_seeded(isaac_context* ctx) {
  for (u32& r : ctx->results) r = 0;
  randinit(ctx, 1);
}

void BM_BareDraws(benchmark::State& state) {
  const uint32_t n = iterations();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    isaac_context loop;
    zero_seeded(&loop);
    u32 sink = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const u32 size = isaac_next(&loop) & 0x7FFE0;
      const u32 offset = isaac_next(&loop) & 0x3FFFFFC;
      isaac_context ref;
      zero_seeded(&ref);
      // The skipped draws are discarded as the program discards them, whole
      // batches by generator runs that store no results; the section's draws
      // are consumed.
      isaac_skip(&ref, offset / 4);
      for (u32 k = size / 4; k != 0; --k) sink ^= isaac_next(&ref);
    }
    benchmark::DoNotOptimize(sink);
    g_bare_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_bare_cpu_seconds = cpu_seconds() - cpu_start;
  }
  state.counters["iterations_of_test"] = n;
}
BENCHMARK(BM_BareDraws)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FullRun(benchmark::State& state) {
  static bool ran = false;
  const uint32_t n = iterations();
  for (auto _ : state) {
    if (ran) {
      state.SkipWithError("the program's globals are already used: one full run per process");
      break;
    }
    ran = true;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    auto device = dorn_bench::make_model(state, n);
    if (!device) break;
    const int status = device->finish(tarn::native::run_program(*device)).exit_status;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    if (status != 0) {
      state.SkipWithError(("the run ended with status " + std::to_string(status)).c_str());
      break;
    }
    state.counters["iterations_of_test"] = n;
    if (g_bare_seconds > 0) state.counters["ratio_to_bare_draws"] = seconds / g_bare_seconds;
    if (g_bare_cpu_seconds > 0)
      state.counters["cpu_ratio_to_bare_draws"] = cpu / g_bare_cpu_seconds;
  }
}
BENCHMARK(BM_FullRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
