// The device image on the JIT core against the host build, the same first
// N iterations of the test in one process: the host build first, then the
// image under the emulator (console not echoed, virtual time): the JIT
// core's default, then its other memory paths (the page table; fastmem with
// the JIT's own unaligned accesses, as the host makes them) and the default
// without its dead-flag hints (CoreOptions). Prints each side's time, the
// emulated ISAAC draws per second and the ratio of the emulated run's time
// to the host build's (the goal is at most 1.5). --benchmark_filter picks
// some, e.g. 'BM_HostBuild|BM_Emulated$'.
//
// DORN_BENCH_ITERATIONS=N (default 500); DORN_BENCH_CORE=unicorn for the
// cross-check core (slow: use a small N).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "bench/bench_run.h"
#include "lib/rand.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/emulator.h"
#include "sim/native/runner.h"
#include "sim/platform/platform.h"

namespace {

using dorn_bench::cpu_seconds;
using dorn_bench::kTestIterations;

// The iterations to run: DORN_BENCH_ITERATIONS, else the default given here.
uint32_t iterations() { return dorn_bench::iterations(500); }

double g_host_cpu_seconds = 0;

// The ISAAC draws the first n iterations make: two for the section's size
// and offset, then for the reference a fresh stream up to the section's end.
double draws(uint32_t n) {
  isaac_context loop;
  for (u32& r : loop.results) r = 0;
  randinit(&loop, 1);
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const u32 size = isaac_next(&loop) & 0x7FFE0;
    const u32 offset = isaac_next(&loop) & 0x3FFFFFC;
    total += 2 + offset / 4 + size / 4;
  }
  return static_cast<double>(total);
}

void BM_HostBuild(benchmark::State& state) {
  const uint32_t n = iterations();
  for (auto _ : state) {
    const double start = cpu_seconds();
    auto device = dorn_bench::make_model(state, n);
    if (!device) break;
    const int status = device->finish(tarn::native::run_program(*device)).exit_status;
    g_host_cpu_seconds = cpu_seconds() - start;
    if (status != 0) {
      state.SkipWithError(("the host build ended with status " + std::to_string(status)).c_str());
      break;
    }
    state.counters["host_draws_per_s"] = draws(n) / g_host_cpu_seconds;
  }
  state.counters["iterations_of_test"] = n;
}
BENCHMARK(BM_HostBuild)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Variant {
  bool dead_flag_hints = true;
  bool ir_memory = false;
  bool fast_memory = false;
  bool page_table_memory = false;
};

void emulated(benchmark::State& state, Variant variant) {
  const uint32_t n = iterations();
  const char* core = std::getenv("DORN_BENCH_CORE");
  tarn::emu::EmulatorOptions emu_options;
  emu_options.dead_flag_hints = variant.dead_flag_hints;
  emu_options.ir_memory = variant.ir_memory;
  emu_options.fast_memory = variant.fast_memory;
  emu_options.page_table_memory = variant.page_table_memory;
  emu_options.core = core && std::string(core) == "unicorn" ? tarn::emu::CoreKind::kUnicorn
                                                            : tarn::emu::CoreKind::kDynarmic;
  tarn::hostio::InputRegistry inputs;
  auto loaded = tarn::emu::load_elf_file(inputs, DORN_BENCH_IMAGE);
  if (!loaded) {
    state.SkipWithError(loaded.error().message.c_str());
    return;
  }
  const tarn::emu::ElfImage& image = *loaded;
  for (auto _ : state) {
    const double start = cpu_seconds();
    auto device = dorn_bench::make_model(state, n);
    if (!device) break;
    auto emulated = tarn::emu::Emulator::create(image, *device, emu_options);
    if (!emulated) {
      state.SkipWithError(emulated.error().message.c_str());
      break;
    }
    auto& emulator = *emulated;
    const int status = device->finish(emulator->run()).exit_status;
    const double seconds = cpu_seconds() - start;
    if (status != 0) {
      state.SkipWithError(("the emulated run ended with status " + std::to_string(status)).c_str());
      break;
    }
    state.counters["emulated_draws_per_s"] = draws(n) / seconds;
    if (g_host_cpu_seconds > 0) state.counters["ratio_to_host"] = seconds / g_host_cpu_seconds;
  }
  state.counters["iterations_of_test"] = n;
}

void BM_Emulated(benchmark::State& state) { emulated(state, {}); }
BENCHMARK(BM_Emulated)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EmulatedPageTable(benchmark::State& state) { emulated(state, {.page_table_memory = true}); }
BENCHMARK(BM_EmulatedPageTable)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EmulatedIrMemory(benchmark::State& state) { emulated(state, {.ir_memory = true}); }
BENCHMARK(BM_EmulatedIrMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EmulatedHostUnaligned(benchmark::State& state) { emulated(state, {.fast_memory = true}); }
BENCHMARK(BM_EmulatedHostUnaligned)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EmulatedWithoutFlagHints(benchmark::State& state) {
  emulated(state, {.dead_flag_hints = false});
}
BENCHMARK(BM_EmulatedWithoutFlagHints)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
