// See jit_condition_fold.h.
#include "sim/emu/jit_condition_fold.h"

namespace tarn::emu {

using Dynarmic::IR::U32;
using Dynarmic::IR::U32U64;

bool arm_condition_foldable(uint32_t insn) {
  if ((insn >> 28) >= 0xE || ((insn >> 26) & 3) != 0) return false;
  const bool register_shift = ((insn >> 25) & 1) == 0 && ((insn >> 4) & 1) != 0;
  if (register_shift && ((insn >> 7) & 1) != 0) return false;  // multiplies, extra loads/stores
  const uint32_t opcode = (insn >> 21) & 15;
  if (opcode >= 8 && opcode <= 11) return false;  // the tests, or MRS/MSR/BX/CLZ/... without S
  if (((insn >> 20) & 1) != 0) return false;      // S: writes the flags
  return ((insn >> 12) & 15) != 15;
}

void ConditionFold::before(Dynarmic::A32::IREmitter& ir, uint32_t insn) {
  auto& e = dorn::emu::jit_ir::base(ir);
  const unsigned rd = (insn >> 12) & 15;
  // A read of the CPSR first keeps every earlier flag write in place for
  // the select, which tests the flags as stored.
  (void)ir.GetCpsr();
  const U32 mask = e.ConditionalSelect(static_cast<Dynarmic::IR::Cond>(insn >> 28),
                                       e.Imm32(0xFFFFFFFF), e.Imm32(0));
  pending_ = Pending{rd, mask, ir.GetRegister(static_cast<Dynarmic::A32::Reg>(rd))};
}

void ConditionFold::after(Dynarmic::A32::IREmitter& ir) {
  if (!pending_) return;
  auto& e = dorn::emu::jit_ir::base(ir);
  const auto reg = static_cast<Dynarmic::A32::Reg>(pending_->rd);
  const U32U64 old{pending_->old};
  const U32U64 now{ir.GetRegister(reg)};
  // old ^ ((old ^ now) & mask): now where the condition passed, else old.
  const U32U64 changed = e.And(e.Eor(old, now), U32U64{pending_->mask});
  ir.SetRegister(reg, U32{e.Eor(old, changed)});
  pending_.reset();
}

}  // namespace tarn::emu
