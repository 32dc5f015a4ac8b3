// The halves by their ARMv5TE definitions (H = bits 12-11 of the halfword):
// H = 10: LR = PC + (SignExtend(offset_11) << 12), PC reading as the
// address + 4; H = 11 (BL): PC = LR + (offset_11 << 1); H = 01 (BLX): the
// same, word-aligned, to ARM state. Both suffixes leave the address of the
// next instruction, with bit 0 set, in LR.
#include "sim/emu/thumb_bl_half.h"

#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {

BlHalfResult execute_thumb_bl_half(uint16_t insn, uint32_t pc, uint32_t lr) {
  uint32_t offset = insn & 0x7FF;
  if (thumb_is_bl_prefix(insn)) {
    uint32_t high = (offset ^ 0x400) - 0x400;  // sign-extended
    return {pc + 2, pc + 4 + (high << 12), true};
  }
  uint32_t target = lr + (offset << 1);
  bool blx = (insn >> 11) == 0b11101;
  return {blx ? target & ~3u : target, (pc + 2) | 1, !blx};
}

}  // namespace tarn::emu
