// A block observer for tests: how often each instruction ran, by address and
// state, from the blocks a core reports, and how many instructions in all.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "sim/emu/block_observer.h"

namespace tarn::emu::testing {

struct BlockRecorder final : BlockObserver {
  std::map<std::pair<uint32_t, bool>, uint64_t> runs;
  uint64_t total = 0;
  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override {
    total += instructions;
    for (uint32_t i = 0; i < instructions; ++i) ++runs[{addr + i * (thumb ? 2 : 4), thumb}];
  }
};

}  // namespace tarn::emu::testing
