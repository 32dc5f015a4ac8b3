// Going back under gdb, on the JIT core as tarnsim --gdb runs it (at full
// speed; a fault would be shown from a replay), without the socket: the program runs to the start
// of its Nth iteration (a breakpoint on MD5_sum_disk_section, hit once an iteration), then a
// reverse step and a reverse continue (to the iteration before) are timed. Going back replays a
// fresh program to the count, so a reverse command costs about the forward run to that point; that
// run's time is given beside it, and so is a plain run's (tarnsim without --gdb), for the cost of
// running under gdb at all.
//
// Wall-clock seconds (the replay is all CPU). N = 10, 100, 1000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_run.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/emulator.h"
#include "sim/emu/gdb/emulator_target.h"
#include "sim/platform/platform.h"

namespace {

using tarn::emu::Emulator;
using tarn::emu::EmulatorOptions;
using tarn::emu::gdb::EmulatorTarget;
using tarn::emu::gdb::SessionFlags;
using tarn::platform::Platform;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A session's side that never interrupts and drops console text.
class Quiet : public tarn::emu::gdb::RunObserver {
 public:
  bool interrupted() override { return false; }
  void output(std::string_view) override {}
};

// The models and emulators of one session: each restart makes new ones and
// keeps the ones before until the next, as tarnsim does.
struct Programs {
  const tarn::emu::ElfImage& image;
  EmulatorOptions options;
  std::vector<std::unique_ptr<Platform>> models;
  std::vector<std::unique_ptr<Emulator>> emulators;

  tarn::Result<tarn::emu::gdb::Program> make() {
    auto model = Platform::create(quiet_options());
    if (!model) return tarn::Unexpected(std::move(model).error());
    auto emulator = Emulator::create(image, **model, options);
    if (!emulator) return tarn::Unexpected(std::move(emulator).error());
    emulators.push_back(std::move(*emulator));
    models.push_back(std::move(*model));
    if (emulators.size() > 2) {  // the emulator goes before its model
      emulators.erase(emulators.begin());
      models.erase(models.begin());
    }
    return tarn::emu::gdb::Program{emulators.back().get(), models.back().get()};
  }
  static tarn::platform::PlatformOptions quiet_options() {
    tarn::platform::PlatformOptions o;
    o.quiet = true;
    o.progress = tarn::platform::ProgressMode::kNever;
    return o;
  }
};

uint32_t function_address(const tarn::emu::ElfImage& image, std::string_view name) {
  for (const auto& f : image.functions) {
    if (f.name == name) return f.addr;
  }
  return 0;
}

void BM_ReverseAtIteration(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  tarn::hostio::InputRegistry inputs;
  auto loaded = tarn::emu::load_elf_file(inputs, DORN_BENCH_IMAGE);
  if (!loaded) {
    state.SkipWithError(loaded.error().message.c_str());
    return;
  }
  const uint32_t section = function_address(*loaded, "MD5_sum_disk_section");
  if (section == 0) {
    state.SkipWithError("no MD5_sum_disk_section in the image");
    return;
  }
  for (auto _ : state) {
    // A plain run of the first n iterations, as tarnsim runs without --gdb.
    auto start = std::chrono::steady_clock::now();
    {
      auto model = dorn_bench::make_model(state, n);
      if (!model) break;
      auto emulator = Emulator::create(*loaded, *model, EmulatorOptions{});
      if (!emulator) break;
      (*emulator)->run();
    }
    const double plain = seconds_since(start);

    Programs programs{*loaded, EmulatorOptions{}, {}, {}};
    auto first = programs.make();
    if (!first) {
      state.SkipWithError(first.error().message.c_str());
      break;
    }
    EmulatorTarget target(
        *first->debuggee, *first->platform, [&] { return programs.make(); }, [](bool) {});
    Quiet quiet;
    target.insert_breakpoint(section);
    start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < n; ++i) target.resume(false, quiet);
    const double forward = seconds_since(start);
    const uint64_t at = target.debuggee().instructions();

    start = std::chrono::steady_clock::now();
    target.reverse(true, quiet, SessionFlags{});
    const double step = seconds_since(start);
    const bool stepped = target.debuggee().instructions() == at - 1;

    start = std::chrono::steady_clock::now();
    target.reverse(false, quiet, SessionFlags{});
    const double back = seconds_since(start);
    if (!stepped || target.read_register(15) != section) {
      state.SkipWithError("a reverse command did not stop where it should");
      break;
    }
    state.counters["plain_run_s"] = plain;
    state.counters["forward_under_gdb_s"] = forward;
    state.counters["reverse_step_s"] = step;
    state.counters["reverse_continue_s"] = back;
    state.counters["instructions"] = static_cast<double>(at);
  }
}
BENCHMARK(BM_ReverseAtIteration)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
