// Conditional ARM data processing run inside the JIT's unconditional blocks.
//
// The JIT starts a block of its own at every conditional instruction and,
// when the condition fails, leaves that block without running any of it,
// so a block event emitted there would miss it. While blocks are observed
// the decode gate therefore hands the JIT the AL form of a conditional
// data-processing instruction that does not write r15, and the translation
// applies the condition around it: before it, a mask of the condition on
// the flags it would test, and the old register and flags; before the next
// instruction (the block always goes on there: such an instruction neither
// branches nor ends a block), the register and the N, Z, C and V flags get
// back their old values where the mask is clear. The instruction is then an
// ordinary member of its block and counted with it, as Unicorn counts it.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/emu/jit_ir.h"

namespace tarn::emu {

// A conditional data-processing instruction that writes Rd (not r15), the
// flags, or both: one whose failed condition the fold can undo.
bool arm_condition_foldable(uint32_t insn);

class ConditionFold {
 public:
  // Before the instruction insn (foldable) is translated.
  void before(Dynarmic::A32::IREmitter& ir, uint32_t insn);
  // Before the next instruction of the block: restores the register where
  // the condition failed. Nothing when no fold waits.
  void after(Dynarmic::A32::IREmitter& ir);
  // A new block's translation begins (none waits then, see above).
  void reset() { pending_.reset(); }

 private:
  struct Pending {
    unsigned rd;
    bool register_written, flags_written;
    Dynarmic::IR::U32 mask;  // all ones where the condition passed
    Dynarmic::IR::U32 cpsr;  // before the instruction
    Dynarmic::IR::U32 old;   // Rd before it, when written
  };
  std::optional<Pending> pending_;
};

}  // namespace tarn::emu
