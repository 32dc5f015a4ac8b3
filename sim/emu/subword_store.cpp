// The few store forms the decode gate diverts, by their ARMv5TE definitions:
// addressing mode 2 (STRB/STRBT: immediate or scaled register offset) and
// mode 3 (STRH: split immediate or register), pre- or post-indexed with
// write-back, and SWPB. r15 as an operand reads as the instruction's
// address plus 8 (ARM) or 4 (Thumb).
#include "sim/emu/subword_store.h"

#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {
namespace {

constexpr uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
  return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Addressing mode 2's scaled register offset.
uint32_t shifted_offset(uint32_t insn, uint32_t rm, uint32_t cpsr) {
  unsigned amount = bits(insn, 11, 7);
  switch (bits(insn, 6, 5)) {
    case 0:
      return rm << amount;
    case 1:
      return amount ? rm >> amount : 0;
    case 2:
      return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (amount ? amount : 31));
    default:
      if (amount) return rm >> amount | rm << (32 - amount);
      return (cpsr >> 29 & 1) << 31 | rm >> 1;  // RRX
  }
}

}  // namespace

bool execute_arm_subword_store(uint32_t insn, uint32_t pc, uint32_t cpsr, SubwordStoreCpu& cpu) {
  if (!arm_condition_passed(insn, cpsr)) {
    return true;
  }
  auto read = [&](unsigned r) { return r == 15 ? pc + 8 : cpu.reg(r); };
  unsigned rn = bits(insn, 19, 16), rd = bits(insn, 15, 12);

  // SWPB Rd, Rm, [Rn]; STRH Rd, [Rn, #-imm] shares bits 27-20 and differs in 7-4.
  if (bits(insn, 27, 20) == 0b00010100 && bits(insn, 7, 4) == 0b1001) {
    uint32_t addr = read(rn);
    uint8_t old;
    if (!cpu.load8(addr, old) || !cpu.store(addr, 1, read(bits(insn, 3, 0)) & 0xFF)) {
      return false;
    }
    cpu.set_reg(rd, old);
    return true;
  }

  uint32_t offset;
  unsigned size;
  if (bits(insn, 27, 26) == 0b01) {  // STRB, STRBT
    size = 1;
    offset =
        bits(insn, 25, 25) ? shifted_offset(insn, read(bits(insn, 3, 0)), cpsr) : bits(insn, 11, 0);
  } else {  // STRH
    size = 2;
    offset =
        bits(insn, 22, 22) ? (bits(insn, 11, 8) << 4 | bits(insn, 3, 0)) : read(bits(insn, 3, 0));
  }
  bool pre = bits(insn, 24, 24), up = bits(insn, 23, 23), wback = bits(insn, 21, 21);
  uint32_t base = read(rn);
  uint32_t offset_addr = up ? base + offset : base - offset;
  uint32_t addr = pre ? offset_addr : base;
  uint32_t value = read(rd) & (size == 1 ? 0xFF : 0xFFFF);
  if (!cpu.store(addr, size, value)) {
    return false;
  }
  if ((!pre || wback) && rn != 15) {
    cpu.set_reg(rn, offset_addr);
  }
  return true;
}

bool execute_thumb_subword_store(uint16_t insn, uint32_t, SubwordStoreCpu& cpu) {
  unsigned rd = insn & 7, rn = insn >> 3 & 7;
  uint32_t addr;
  unsigned size;
  if ((insn >> 11) == 0b01110) {
    size = 1;
    addr = cpu.reg(rn) + (insn >> 6 & 31);
  } else if ((insn >> 11) == 0b10000) {
    size = 2;
    addr = cpu.reg(rn) + 2 * (insn >> 6 & 31);
  } else {
    size = (insn >> 9) == 0b0101010 ? 1 : 2;
    addr = cpu.reg(rn) + cpu.reg(insn >> 6 & 7);
  }
  return cpu.store(addr, size, cpu.reg(rd) & (size == 1 ? 0xFF : 0xFFFF));
}

}  // namespace tarn::emu
