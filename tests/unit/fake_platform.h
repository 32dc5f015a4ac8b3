// A recording fake of the device model for the emulator's tests: kernel
// calls answer 42 (or end the run on stop_on_call), semihosting records the
// operation and the text at its parameter, the bus register records writes,
// and the end of the run is kept for the test to check.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/emu/emulator.h"
#include "sim/platform/platform.h"

namespace tarn::emu::testing {

using platform::CallResult;
using platform::GuestMemory;
using platform::RunEnd;

class FakePlatform : public platform::Platform {
 public:
  struct Call {
    uint32_t number;
    std::vector<uint32_t> args;
  };
  std::vector<Call> calls;
  std::vector<std::pair<uint32_t, std::string>> semihosts;  // op, text at param
  std::vector<std::pair<uint32_t, uint32_t>> bus_writes;
  CallResult reply{42, false};
  uint32_t stop_on_call = ~0u;  // this call number ends the run
  uint32_t bus_value = 0x100;
  RunEnd why = RunEnd::kRunning;
  int stop = 0;  // the stop signal the run is asked to end by
  int32_t detail = 0;
  std::string diagnosis;

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args, GuestMemory&) override {
    calls.push_back({number, {args.begin(), args.end()}});
    if (number == stop_on_call) {
      why = RunEnd::kThreadEnded;
      return {0, true};
    }
    return reply;
  }
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override {
    std::string text;
    mem.read_string(param, 64, text);
    semihosts.emplace_back(op, text);
    return {7, false};
  }
  uint32_t bus_read(uint32_t) override { return bus_value; }
  void bus_write(uint32_t addr, uint32_t value) override { bus_writes.emplace_back(addr, value); }
  void end_by_cpu(RunEnd w, int32_t d, const std::string& text) override {
    why = w;
    detail = d;
    diagnosis = text;
  }
  RunEnd end() const override { return why; }
  int stop_signal() const override { return stop; }
  int exit_status() const override { return 0; }
  void observe_console(std::function<void(std::string_view)>) override {}
  uint64_t now_us() const override { return 0; }
  platform::RunFacts finish(const platform::CpuFigures&) override { return {}; }
};

}  // namespace tarn::emu::testing

namespace tarn::emu {
// Test names and messages show a core by its name.
inline void PrintTo(CoreKind core, std::ostream* os) { *os << core_name(core); }
}  // namespace tarn::emu
