// Speed of the ISAAC generator: the cost of one draw with isaac_next (a run
// every 256 draws included), and of one generator run on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "lib/rand.h"

namespace {

constexpr int kDrawsPerIteration = 4096;

void zero_seeded(isaac_context* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  randinit(ctx, 1);
}

// Draws whose values are all consumed, so none can be optimised away.
void BM_isaac_next(benchmark::State& state) {
  isaac_context ctx;
  zero_seeded(&ctx);
  u32 sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDrawsPerIteration; ++i) sum ^= isaac_next(&ctx);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDrawsPerIteration * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_isaac_next);

void BM_isaac_run(benchmark::State& state) {
  isaac_context ctx;
  zero_seeded(&ctx);
  for (auto _ : state) {
    isaac(&ctx);
    benchmark::DoNotOptimize(ctx.results[255]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_isaac_run);

}  // namespace

BENCHMARK_MAIN();
