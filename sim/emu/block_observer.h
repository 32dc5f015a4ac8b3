// What the core reports of every translated block it is about to run, for
// tools that watch execution (the instruction profile). The core counts the
// block's instructions the same way for its own instruction count, so an
// observer that adds them up agrees with the run's report.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn::emu {

class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  // A block starting at addr (Thumb bit cleared) of `instructions` instructions,
  // in Thumb state or ARM state.
  virtual void on_block(uint32_t addr, uint32_t instructions, bool thumb) = 0;

  // What only the instruction's execution shows, for an observer that
  // prices instructions (the cycle model). A core reports these only to an
  // observer that wants them, each after the event of the block holding the
  // instruction and before the next block's.
  virtual bool wants_instruction_events() const { return false; }
  // A conditional ARM instruction at addr whose condition failed.
  virtual void on_condition_failed(uint32_t addr) { (void)addr; }
  // Whether a failed condition of this conditional ARM instruction, followed
  // by next (none: not known), changes what the observer counts: a core that
  // pays for each report asks first.
  virtual bool condition_matters(uint32_t insn, std::optional<uint32_t> next) const {
    (void)insn;
    (void)next;
    return false;
  }
  // A word load at addr (LDR, LDRT, Thumb LDR) from an unaligned address,
  // which rotates the word it loads.
  virtual void on_unaligned_load(uint32_t addr) { (void)addr; }
};

}  // namespace tarn::emu
