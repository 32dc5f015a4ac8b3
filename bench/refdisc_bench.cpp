// refdisc's speed: the reference stream generator alone, mastering the same
// bytes to a file (temporary file, then rename), and checking the complete
// 10000-iteration log of a passing run. Compare the bytes_per_second of the
// first two: master is expected to reach at least 0.8 of the generator's
// (sync:0; with --sync the device's write speed sets the pace).
// The image is written in REFDISC_BENCH_DIR (default: the temporary
// directory); --benchmark_filter=Check with taskset -c 0,1 shows the check on
// two cores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "reference/log_synth.h"
#include "reference/stream.h"
#include "tools/refdisc/check.h"
#include "tools/refdisc/master.h"

namespace {

using namespace tarn;

void BM_Generator(benchmark::State& state) {
  std::vector<std::uint8_t> image(reference::kDiscImageSize);
  for (auto _ : state) {
    reference::generate_stream(0, image);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Generator)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MasterToFile(benchmark::State& state) {
  const char* dir = std::getenv("REFDISC_BENCH_DIR");
  const std::filesystem::path out =
      std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
      ("refdisc_bench." + std::to_string(::getpid()) + ".img");
  for (auto _ : state) {
    // Each run starts, like a single mastering, with no writeback pending.
    state.PauseTiming();
    std::filesystem::remove(out);
    ::sync();
    state.ResumeTiming();
    tarn::hostio::CommandContext command;
    const auto r = refdisc::master_image(
        command, {.out = out.string(), .force = true, .sync = state.range(0) != 0});
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  std::filesystem::remove(out);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * reference::kDiscImageSize));
}
// Argument 0: the default; 1: --sync, flushed to the device before the rename.
BENCHMARK(BM_MasterToFile)
    ->ArgName("sync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CheckCompleteLog(benchmark::State& state) {
  static const std::string log = reference::synthesize_log({});
  for (auto _ : state) {
    const refdisc::CheckReport r = refdisc::check_log(log);
    if (!r.passed()) state.SkipWithError("the synthesised log did not pass");
  }
}
BENCHMARK(BM_CheckCompleteLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
