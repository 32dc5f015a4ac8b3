// One core run through the Core interface alone, for the tests that hold the
// two cores to ARMv5TE: a code area and a scratch area mapped, a block's
// code, registers, CPSR and scratch bytes loaded, a run to the first stop,
// and what the run left (the stop, registers, CPSR, scratch bytes, the
// instructions counted and any bad access).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/emu/core.h"
#include "tests/unit/core_diff_blocks.h"

namespace tarn::emu::testing {

inline constexpr uint64_t kRunBudget = 10000;  // far more than any test block runs

// Bus accesses do not occur; a bad access is recorded and ends the run.
class RecordingHost final : public CoreHost {
 public:
  std::vector<MemoryFault> faults;
  uint32_t bus_read(uint32_t) override { return 0; }
  void bus_write(uint32_t, uint32_t) override {}
  bool memory_fault(const MemoryFault& f) override {
    faults.push_back(f);
    return true;
  }
};

struct Outcome {
  CoreStop stop{CoreStop::kError, 0, {}};
  std::array<uint32_t, 16> regs{};
  uint32_t cpsr = 0;
  std::vector<uint8_t> scratch;
  uint64_t instructions = 0;
  std::vector<MemoryFault> faults;
  // With CoreRun::through_svc: each SVC passed, as (pc after it, instructions so far).
  std::vector<std::pair<uint32_t, uint64_t>> svcs;
};

inline MemoryLayout block_layout(const ElfImage& empty) {
  MemoryLayout layout;
  layout.mappings = {{{kDiffCode, kDiffCodeSize}, kRead | kExec}, {kScratch, kRead | kWrite}};
  layout.image = &empty;
  return layout;
}

struct CoreRun {
  RecordingHost host;
  std::unique_ptr<Core> core;
  // An SVC stop is noted and the run goes on after it, as the emulator
  // goes on once it has served the call.
  bool through_svc = false;

  Outcome run(const Block& b) {
    std::vector<uint8_t> code(kDiffCodeSize, 0);
    std::vector<uint8_t> bytes = b.code_bytes();
    std::copy(bytes.begin(), bytes.end(), code.begin());
    host.faults.clear();
    Outcome o;
    if (!core->write(kDiffCode, code) || !core->write(kScratch.base, b.scratch)) {
      o.stop.what = "cannot load the block";
      return o;
    }
    core->set_reg(kCpsr, b.cpsr);
    for (unsigned r = 0; r < 16; ++r) core->set_reg(r, b.regs[r]);
    uint64_t before = core->instructions();
    o.stop = core->run(kRunBudget);
    while (through_svc && o.stop.kind == CoreStop::kSvc && o.svcs.size() < kRunBudget) {
      o.svcs.emplace_back(o.stop.pc, core->instructions() - before);
      o.stop = core->run(kRunBudget);
    }
    o.instructions = core->instructions() - before;
    for (unsigned r = 0; r < 16; ++r) o.regs[r] = core->reg(r);
    o.cpsr = core->reg(kCpsr);
    o.scratch.resize(kScratch.size);
    core->read(kScratch.base, o.scratch);
    o.faults = host.faults;
    return o;
  }
};

// Whether DORN_CORE_DIFF_ALL puts a known disagreement back: "1" all of
// them, else a comma-separated list of names.
inline bool known_put_back(const std::string& name) {
  const char* all = std::getenv("DORN_CORE_DIFF_ALL");
  if (!all) return false;
  std::string list = std::string(",") + all + ",";
  return list == ",1," || list.find("," + name + ",") != std::string::npos;
}

inline const char* stop_name(CoreStop::Kind k) {
  static constexpr const char* kNames[] = {"budget",     "halted", "undefined", "svc",
                                           "breakpoint", "watch",  "exception", "fault",
                                           "returned",   "error"};
  return kNames[k];
}

}  // namespace tarn::emu::testing
