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
  const bool s = ((insn >> 20) & 1) != 0;
  if (opcode >= 8 && opcode <= 11) return s;  // TST/TEQ/CMP/CMN; without S, MRS/MSR/BX/CLZ/...
  return ((insn >> 12) & 15) != 15;           // into r15: a branch, or with S a mode change
}

namespace {
bool writes_rd(uint32_t insn) {
  const uint32_t opcode = (insn >> 21) & 15;
  return opcode < 8 || opcode > 11;
}
bool writes_flags(uint32_t insn) { return ((insn >> 20) & 1) != 0; }
constexpr uint32_t kNzcv = 0xF0000000;
}  // namespace

void ConditionFold::before(Dynarmic::A32::IREmitter& ir, uint32_t insn) {
  auto& e = dorn::emu::jit_ir::base(ir);
  const unsigned rd = (insn >> 12) & 15;
  // A read of the CPSR first keeps every earlier flag write in place for
  // the select, which tests the flags as stored.
  const U32 cpsr = ir.GetCpsr();
  const U32 mask = e.ConditionalSelect(static_cast<Dynarmic::IR::Cond>(insn >> 28),
                                       e.Imm32(0xFFFFFFFF), e.Imm32(0));
  Pending p{rd, writes_rd(insn), writes_flags(insn), mask, cpsr, cpsr};
  if (p.register_written) p.old = ir.GetRegister(static_cast<Dynarmic::A32::Reg>(rd));
  pending_ = p;
}

void ConditionFold::after(Dynarmic::A32::IREmitter& ir) {
  if (!pending_) return;
  auto& e = dorn::emu::jit_ir::base(ir);
  const U32U64 mask{pending_->mask};
  // old ^ ((old ^ now) & mask): now where the condition passed, else old.
  const auto keep = [&](const U32U64& old, const U32U64& now) {
    return U32{e.Eor(old, e.And(e.Eor(old, now), mask))};
  };
  if (pending_->register_written) {
    const auto reg = static_cast<Dynarmic::A32::Reg>(pending_->rd);
    ir.SetRegister(reg, keep(U32U64{pending_->old}, U32U64{ir.GetRegister(reg)}));
  }
  if (pending_->flags_written) {
    const U32U64 nzcv{e.Imm32(kNzcv)};
    const U32U64 old{e.And(U32U64{pending_->cpsr}, nzcv)};
    const U32U64 now{e.And(U32U64{ir.GetCpsr()}, nzcv)};
    ir.SetCpsrNZCVRaw(keep(old, now));
  }
  pending_.reset();
}

}  // namespace tarn::emu
