// A block observer for tests: how often each instruction ran, by address and
// state, from the blocks a core reports, and how many instructions in all;
// made with failures set, also how often each conditional ARM instruction
// failed (it then asks the core for every failed condition).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "sim/emu/block_observer.h"

namespace tarn::emu::testing {

struct BlockRecorder final : BlockObserver {
  BlockRecorder() = default;
  explicit BlockRecorder(bool failures) : failures_(failures) {}
  std::map<std::pair<uint32_t, bool>, uint64_t> runs;
  std::map<uint32_t, uint64_t> failed;
  uint64_t total = 0;
  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override {
    total += instructions;
    for (uint32_t i = 0; i < instructions; ++i) ++runs[{addr + i * (thumb ? 2 : 4), thumb}];
  }
  bool wants_instruction_events() const override { return failures_; }
  void on_condition_failed(uint32_t addr) override { ++failed[addr]; }
  bool condition_matters(uint32_t, std::optional<uint32_t>) const override { return failures_; }

 private:
  bool failures_ = false;
};

}  // namespace tarn::emu::testing
