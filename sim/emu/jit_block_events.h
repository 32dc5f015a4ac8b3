// Block events from the JIT core. Dynarmic runs its translated blocks with no
// per-block hook, so while an observer is set (the profile, the coverage, the
// cycle model) every block's translation gets a call at its first
// instruction that reports the block each time it runs.
//
// A block's instructions become known as its translation goes on: the
// translation hook announces each instruction (the first emits the call), and
// the ticks the core gives it follow (two for a Thumb BL pair), so the
// block's count is final by the time its code first runs. A call may go
// before a block's first instruction only when that instruction is
// unconditional (jit_ir.h); the core's decode gate therefore hands every
// conditional ARM instruction to the core while observing, or to the JIT as
// its AL form with the condition folded in (jit_condition_fold.h), and a
// Thumb conditional branch stays in the block before it, so no block the
// JIT translates starts conditionally, and no instruction announced is left
// out of its block. Instructions the core runs itself in a single step it
// reports through report().
//
// In the core's exact mode a block can stop in its middle at a store over
// code and go on from there as a new block, and a block can end at a
// breakpoint, whose instruction does not run; so there, and while
// breakpoints are set, a block's event waits for the next one (or for
// flush(), when the JIT returns or the device model is called), and cut() or
// not_run() shortens it to the instructions that ran.
//
// What an instruction shows as it runs (a failed condition, an unaligned word
// load: BlockObserver) goes to an observer that wants it, after its block's
// event; while that event waits, with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/emu/block_observer.h"

namespace Dynarmic::A32 {
class IREmitter;
}

namespace tarn::emu {

class JitBlockEvents {
 public:
  bool observing() const { return observer_ != nullptr; }
  // Null stops the events; the core drops its translations on every change,
  // so that each block is translated again with or without its call.
  void set_observer(BlockObserver* observer) {
    observer_ = observer;
    wants_instructions_ = observer && observer->wants_instruction_events();
  }
  bool wants_instruction_events() const { return wants_instructions_; }
  // The instruction at addr, in the block reported last or waiting.
  void condition_failed(uint32_t addr) { shown({Shown::kConditionFailed, addr}); }
  void unaligned_load(uint32_t addr) { shown({Shown::kUnalignedLoad, addr}); }
  // Events wait for the next, or go out at once.
  void set_deferred(bool deferred) {
    if (!deferred) flush();
    deferred_ = deferred;
  }

  // From the translation hook: the instruction at pc, in the block under
  // translation (never while the core steps).
  void translating(bool thumb, uint32_t pc, Dynarmic::A32::IREmitter& ir);
  // From GetTicksForCode, right after translating(): that instruction's count.
  void counted(uint64_t ticks);

  // A block the core ran outside translated code.
  void report(uint32_t addr, uint32_t instructions, bool thumb) {
    flush();
    if (observer_) observer_->on_block(addr, instructions, thumb);
  }
  // Hands on the event that waits, if any.
  void flush() {
    if (pending_) observer_->on_block(pending_->addr, pending_->instructions, pending_->thumb);
    pending_.reset();
    for (const Shown& s : pending_shown_) hand_on(s);
    pending_shown_.clear();
  }
  // The block waiting, if it starts at addr, ran only its first instructions.
  void cut(uint32_t addr, uint32_t instructions) {
    if (pending_ && pending_->addr == addr) pending_->instructions = instructions;
  }
  // The block waiting, if it ends with the instruction at addr, stopped before it.
  void not_run(uint32_t addr) {
    if (pending_ && pending_->instructions != 0 &&
        pending_->addr + (pending_->instructions - 1) * (pending_->thumb ? 2 : 4) == addr) {
      --pending_->instructions;
    }
  }

 private:
  struct Block {
    uint32_t addr;
    uint32_t instructions;
    bool thumb;
  };
  struct Shown {
    enum Kind { kConditionFailed, kUnalignedLoad } kind;
    uint32_t addr;
  };
  void shown(const Shown& s) {
    if (!wants_instructions_) return;
    if (pending_) {
      pending_shown_.push_back(s);
    } else {
      hand_on(s);
    }
  }
  void hand_on(const Shown& s) {
    if (!observer_) return;
    if (s.kind == Shown::kConditionFailed) {
      observer_->on_condition_failed(s.addr);
    } else {
      observer_->on_unaligned_load(s.addr);
    }
  }
  // The call in the translated code: the block's index in blocks_.
  static void reached(uint64_t self, uint64_t block, uint64_t unused);
  // A block reached while events wait: the one waiting goes, this one waits.
  void defer(const Block& b);

  BlockObserver* observer_ = nullptr;
  bool wants_instructions_ = false;
  std::vector<Shown> pending_shown_;  // with the event waiting
  // Every block translated while observing, by index; dropped translations
  // leave theirs behind (a few per breakpoint change or code store).
  std::vector<Block> blocks_;
  size_t current_ = 0;  // the block under translation (valid once blocks_ is not empty)
  bool deferred_ = false;
  std::optional<Block> pending_;  // the event waiting, when deferred
};

}  // namespace tarn::emu
