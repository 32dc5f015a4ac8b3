// The modelled ARM926 clock's cycle count (--cpu-model arm926): a block
// observer that prices every block the core runs with the published
// instruction timings (arm926_timing.h). A block's cost is decoded once from
// the code it starts at and kept; what only the run shows is added when the
// next block arrives: a conditional branch ending the block was taken when
// the next block does not start right behind it, and a load ending the block
// interlocks with a first instruction of the next block that reads it. The
// cores also report what happens inside a block: a conditional ARM
// instruction whose condition failed costs what a failed one does (and its
// load no interlock), and a word loaded from an unaligned address has the
// longer interlock when the next instruction reads it.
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
  bool wants_instruction_events() const override { return true; }
  void on_condition_failed(uint32_t addr) override;
  bool condition_matters(uint32_t insn, std::optional<uint32_t> next) const override;
  void on_unaligned_load(uint32_t addr) override;

  // Cycles of the blocks run so far (the one running counted whole).
  uint64_t cycles() const { return cycles_; }

 private:
  // An instruction of a block whose cost its execution may change: a
  // conditional one that does not write the pc (a failed condition), or a
  // word load whose next instruction reads the word (an unaligned address).
  struct Settled {
    uint32_t addr = 0;
    int64_t failed = 0;     // the change to the block's cycles if its condition fails
    int64_t unaligned = 0;  // and if it loads from an unaligned address
    bool last = false;      // the block's last: its interlock is settled with the next block
  };
  struct BlockCost {
    uint64_t cycles = 0;       // the block alone, its last branch not taken
    uint32_t end = 0;          // the address after its last instruction
    uint32_t taken_extra = 0;  // its last instruction: a conditional branch taken
    uint16_t first_reads = 0;  // registers its first instruction reads
    uint16_t last_loads = 0;   // registers its last instruction loads
    uint32_t last_load_use = 0;
    uint32_t last_unaligned_load_use = 0;
    std::vector<Settled> settled;  // empty for most blocks
  };
  BlockCost price(uint32_t addr, uint32_t instructions, bool thumb) const;
  const Settled* settled_at(uint32_t addr) const;

  CodeReader read_;
  Arm926Params params_;
  BlockTable<BlockCost> blocks_;
  const BlockCost* previous_ = nullptr;
  uint64_t cycles_ = 0;
  // What the cores reported of the previous block's instructions, as
  // these bits: none for almost every block.
  enum : uint8_t { kLastFailed = 1, kLastUnaligned = 2, kFailedAt = 4 };
  uint8_t shown_ = 0;
  uint32_t failed_at_ = 0;  // the last failure (with kFailedAt): a core may report one twice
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
  bool wants_instruction_events() const override {
    for (BlockObserver* o : observers_) {
      if (o->wants_instruction_events()) return true;
    }
    return false;
  }
  void on_condition_failed(uint32_t addr) override {
    for (BlockObserver* o : observers_) o->on_condition_failed(addr);
  }
  bool condition_matters(uint32_t insn, std::optional<uint32_t> next) const override {
    for (BlockObserver* o : observers_) {
      if (o->condition_matters(insn, next)) return true;
    }
    return false;
  }
  void on_unaligned_load(uint32_t addr) override {
    for (BlockObserver* o : observers_) o->on_unaligned_load(addr);
  }

 private:
  std::vector<BlockObserver*> observers_;
};

}  // namespace tarn::emu
