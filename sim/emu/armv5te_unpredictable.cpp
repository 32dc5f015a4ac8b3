// Each class of the encoding tables with the operand rules its entry in the
// architecture states; a field that is "should be zero" is not looked at.
#include "sim/emu/armv5te_unpredictable.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kPc = 15;

constexpr uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
  return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Whether r is the lowest register of a non-empty list.
bool lowest_in(unsigned r, uint32_t list) { return (list & ((1u << r) - 1)) == 0; }

bool multiply_or_swap(uint32_t i) {
  const uint32_t rd = bits(i, 19, 16), rn = bits(i, 15, 12), rs = bits(i, 11, 8),
                 rm = bits(i, 3, 0);
  switch (bits(i, 24, 23)) {
    case 0b00: {  // MUL, MLA: Rd, Rm, Rs (and MLA's Rn)
      bool accumulate = bits(i, 21, 21);
      return rd == kPc || rm == kPc || rs == kPc || (accumulate && rn == kPc) || rd == rm;
    }
    case 0b01:  // UMULL, UMLAL, SMULL, SMLAL: RdHi = rd, RdLo = rn
      return rd == kPc || rn == kPc || rs == kPc || rm == kPc || rd == rn || rd == rm || rn == rm;
    default:  // SWP, SWPB: Rn = rd, Rd = rn
      return rd == kPc || rn == kPc || rm == kPc || rd == rn || rd == rm;
  }
}

// LDRH, STRH, LDRSB, LDRSH, LDRD, STRD.
bool extra_load_store(uint32_t i) {
  const bool p = bits(i, 24, 24), imm = bits(i, 22, 22), w = bits(i, 21, 21),
             load = bits(i, 20, 20);
  const uint32_t rn = bits(i, 19, 16), rd = bits(i, 15, 12), rm = bits(i, 3, 0);
  const uint32_t sh = bits(i, 6, 5);
  const bool writeback = !p || w;
  const bool doubleword = !load && sh >= 0b10;
  if (!imm && (rm == kPc || (writeback && rm == rn))) return true;
  if (writeback && (rn == kPc || rn == rd)) return true;
  if (!doubleword) return rd == kPc;
  if (rd % 2 || rd == 14) return true;
  if (writeback && rn == rd + 1) return true;
  return sh == 0b10 && !imm && (rm == rd || rm == rd + 1);  // LDRD's index in the pair
}

// Bits 27-25 = 000, bits 24-23 = 10, S clear: MRS/MSR, BX/BLX, CLZ, the
// saturating adds and the signed halfword multiplies.
bool miscellaneous(uint32_t i) {
  const uint32_t r19 = bits(i, 19, 16), r15 = bits(i, 15, 12), r11 = bits(i, 11, 8),
                 rm = bits(i, 3, 0);
  const uint32_t op = bits(i, 22, 21);
  switch (bits(i, 7, 4)) {
    case 0b0000:  // MSR (register) reads Rm
      return op & 1 ? rm == kPc : false;
    case 0b0001:  // CLZ (BX r15 is defined)
      return op == 0b11 && (r15 == kPc || rm == kPc);
    case 0b0011:  // BLX (register)
      return rm == kPc;
    case 0b0101:  // QADD, QSUB, QDADD, QDSUB: Rd, Rm, Rn
      return r15 == kPc || rm == kPc || r19 == kPc;
    default:
      break;
  }
  if (!bits(i, 7, 7) || bits(i, 4, 4)) return false;
  // SMLAxy, SMLAWy/SMULWy, SMLALxy, SMULxy: Rd (RdHi) = r19, Rn (RdLo) = r15.
  const bool uses_rn = op == 0b00 || op == 0b10 || (op == 0b01 && !bits(i, 5, 5));
  if (r19 == kPc || r11 == kPc || rm == kPc || (uses_rn && r15 == kPc)) return true;
  return op == 0b10 && r19 == r15;
}

// Data processing with a register-shifted operand: Rd, Rn, Rm, Rs (the
// fields each opcode uses).
bool register_shift(uint32_t i) {
  const uint32_t opcode = bits(i, 24, 21);
  const bool test = opcode >= 8 && opcode <= 11, move = opcode == 13 || opcode == 15;
  return bits(i, 11, 8) == kPc || bits(i, 3, 0) == kPc || (!move && bits(i, 19, 16) == kPc) ||
         (!test && bits(i, 15, 12) == kPc);
}

// LDR, STR, LDRB, STRB and their T forms.
bool load_store(uint32_t i) {
  const bool reg = bits(i, 25, 25), p = bits(i, 24, 24), byte = bits(i, 22, 22),
             w = bits(i, 21, 21);
  const uint32_t rn = bits(i, 19, 16), rd = bits(i, 15, 12), rm = bits(i, 3, 0);
  const bool writeback = !p || w;
  if (reg && (rm == kPc || (writeback && rm == rn))) return true;
  if (writeback && (rn == kPc || rn == rd)) return true;
  return byte && rd == kPc;
}

bool load_store_multiple(uint32_t i) {
  const uint32_t rn = bits(i, 19, 16), list = bits(i, 15, 0);
  const bool w = bits(i, 21, 21), load = bits(i, 20, 20);
  if (list == 0 || rn == kPc) return true;
  if (!w || !(list & (1u << rn))) return false;
  return load || !lowest_in(rn, list);
}

}  // namespace

bool arm_unpredictable(uint32_t i) {
  if (bits(i, 31, 28) == 0b1111) return false;  // BLX (immediate), PLD, coprocessor
  switch (bits(i, 27, 25)) {
    case 0b000:
      if (bits(i, 7, 7) && bits(i, 4, 4)) {
        return bits(i, 6, 5) == 0 ? multiply_or_swap(i) : extra_load_store(i);
      }
      if (bits(i, 24, 23) == 0b10 && !bits(i, 20, 20)) return miscellaneous(i);
      return bits(i, 4, 4) && register_shift(i);
    case 0b010:
    case 0b011:
      return load_store(i);
    case 0b100:
      return load_store_multiple(i);
    default:
      return false;
  }
}

bool thumb_unpredictable(uint16_t i) {
  if ((i >> 10) == 0b010001) {  // high-register ADD, CMP, MOV; BX, BLX
    const unsigned op = (i >> 8) & 3, rm = (i >> 3) & 15, rd = ((i >> 4) & 8) | (i & 7);
    if (op == 0b11) return (i & 7) || ((i & 0x80) && rm == kPc);  // SBZ bits, BLX r15
    if (!(i & 0xC0)) return true;                                 // two low registers
    return op == 0b01 && (rd == kPc || rm == kPc);
  }
  if ((i >> 6) == 0b0100001101) return ((i >> 3) & 7) == (i & 7);  // MUL Rd = Rm
  const unsigned list = i & 0xFF;
  if ((i >> 11) == 0b11001) return list == 0;  // LDMIA (the base in the list is defined)
  if ((i >> 11) == 0b11000) {                  // STMIA
    const unsigned rn = (i >> 8) & 7;
    return list == 0 || ((list & (1u << rn)) && !lowest_in(rn, list));
  }
  if ((i >> 12) == 0b1011 && ((i >> 9) & 3) == 0b10) return list == 0 && !(i & 0x100);  // PUSH, POP
  return false;
}

}  // namespace tarn::emu
