// The modelled ARM926 clock's cycle count (--cpu-model arm926): a block
// observer that prices every block the core runs with the published
// instruction timings (arm926_timing.h). A block's cost is decoded once from
// the code it starts at and kept; what only the run shows is added when the
// next block arrives: a conditional branch ending the block was taken when
// the next block does not start right behind it, and a load ending the block
// interlocks with a first instruction of the next block that reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/emu/arm926_timing.h"
#include "sim/emu/block_observer.h"
#include "sim/emu/block_table.h"

namespace tarn::emu {

class CycleModel final : public BlockObserver {
 public:
  // Reads code for decoding; false where nothing is mapped.
  using CodeReader = std::function<bool(uint32_t addr, std::span<uint8_t> out)>;

  CycleModel(CodeReader read, const Arm926Params& params)
      : read_(std::move(read)), params_(params) {}

  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override;

  // Cycles of the blocks run so far (the one running counted whole).
  uint64_t cycles() const { return cycles_; }

 private:
  struct BlockCost {
    uint64_t cycles = 0;       // the block alone, its last branch not taken
    uint32_t end = 0;          // the address after its last instruction
    uint32_t taken_extra = 0;  // its last instruction: a conditional branch taken
    uint16_t first_reads = 0;  // registers its first instruction reads
    uint16_t last_loads = 0;   // registers its last instruction loads
    uint32_t last_load_use = 0;
  };
  BlockCost price(uint32_t addr, uint32_t instructions, bool thumb) const;

  CodeReader read_;
  Arm926Params params_;
  BlockTable<BlockCost> blocks_;
  const BlockCost* previous_ = nullptr;
  uint64_t cycles_ = 0;
};

// Hands each block to several observers in turn (the profile, the coverage,
// the cycle model).
class BlockObservers final : public BlockObserver {
 public:
  void add(BlockObserver* observer) { observers_.push_back(observer); }
  bool empty() const { return observers_.empty(); }
  // What the core should report to: the one observer itself, or this.
  BlockObserver* target() { return observers_.size() == 1 ? observers_.front() : this; }
  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override {
    for (BlockObserver* o : observers_) o->on_block(addr, instructions, thumb);
  }

 private:
  std::vector<BlockObserver*> observers_;
};

}  // namespace tarn::emu
