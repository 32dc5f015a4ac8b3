// ARMv5TE decoding, by the encoding tables of the architecture: ARM state
// by bits 27-25 (and the unconditional space by cond = 1111), Thumb by the
// top bits of the halfword. Unallocated encodings and those of ARMv6 and
// later (media instructions, REV, SXT/UXT, LDREX/STREX, SETEND, CPS, MOVW,
// MOVT, CBZ, IT, Thumb-2) are undefined here.
#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {
namespace {

constexpr uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
  return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// cond = 1111: BLX (immediate), PLD, and the coprocessor forms of ARMv5.
bool arm_unconditional(uint32_t i) {
  if (bits(i, 27, 25) == 0b101) return true;  // BLX <imm>
  // PLD: 1111 01I1 U101 Rn 1111 ...; the register form has bit 4 clear.
  if (bits(i, 27, 26) == 0b01 && bits(i, 24, 24) && bits(i, 22, 20) == 0b101 &&
      bits(i, 15, 12) == 0b1111) {
    return !bits(i, 25, 25) || !bits(i, 4, 4);
  }
  if (bits(i, 27, 25) == 0b110) return bits(i, 24, 21) != 0b0010;  // LDC2/STC2, not MCRR2/MRRC2
  if (bits(i, 27, 24) == 0b1110) return true;                      // CDP2, MCR2, MRC2
  return false;
}

// Bits 27-25 = 000 with bit 24-23 = 10 and S clear: the miscellaneous space.
bool arm_misc(uint32_t i) {
  unsigned op = bits(i, 22, 21);
  switch (bits(i, 7, 4)) {
    case 0b0000:
      return true;  // MRS, MSR (register)
    case 0b0001:
      return op == 0b01 || op == 0b11;  // BX, CLZ
    case 0b0011:
      return op == 0b01;  // BLX (register)
    case 0b0101:
      return true;  // QADD, QSUB, QDADD, QDSUB
    case 0b0111:
      return op == 0b01 && bits(i, 31, 28) == 0b1110;  // BKPT
    case 0b1000:
    case 0b1010:
    case 0b1100:
    case 0b1110:
      return true;  // SMLAxy, SMLAWy/SMULWy, SMLALxy, SMULxy
    default:
      return false;
  }
}

// Bits 27-25 = 000, bit 7 and bit 4 set: multiplies, swaps, extra loads/stores.
bool arm_multiply_or_extra(uint32_t i) {
  if (bits(i, 6, 5) == 0b00) {
    switch (bits(i, 24, 23)) {
      case 0b00:
        return bits(i, 22, 22) == 0;  // MUL, MLA (not UMAAL, MLS)
      case 0b01:
        return true;  // UMULL, UMLAL, SMULL, SMLAL
      case 0b10:
        return bits(i, 21, 20) == 0b00 && bits(i, 11, 8) == 0;  // SWP, SWPB
      default:
        return false;  // LDREX/STREX family
    }
  }
  // LDRH/STRH, LDRD/STRD, LDRSB/LDRSH: post-indexed with W set is ARMv6T2's
  // unprivileged form.
  if (!bits(i, 24, 24) && bits(i, 21, 21)) return false;
  return true;
}

}  // namespace

bool arm_v5te_defined(uint32_t i) {
  if (bits(i, 31, 28) == 0b1111) return arm_unconditional(i);
  switch (bits(i, 27, 25)) {
    case 0b000:
      if (bits(i, 4, 4) && bits(i, 7, 7)) return arm_multiply_or_extra(i);
      if (bits(i, 24, 23) == 0b10 && !bits(i, 20, 20)) return arm_misc(i);
      return true;  // data processing, register operand
    case 0b001:
      // Opcodes TST..CMN without S: MSR (immediate) only; MOVW and MOVT are ARMv6T2.
      if (bits(i, 24, 23) == 0b10 && !bits(i, 20, 20)) return bits(i, 21, 21);
      return true;
    case 0b011:
      return !bits(i, 4, 4);  // register offset; bit 4 set: media and undefined space
    default:
      // LDR/STR(B)(T) immediate, LDM/STM, B/BL, LDC/STC, MCRR/MRRC, CDP,
      // MCR/MRC, SWI: all of these exist on ARMv5TE.
      return true;
  }
}

bool thumb_is_bl_prefix(uint16_t i) { return (i >> 11) == 0b11110; }

bool thumb_is_bl_suffix(uint16_t i) {
  return (i >> 11) == 0b11111 || ((i >> 11) == 0b11101 && !(i & 1));
}

bool thumb_v5te_defined(uint16_t i) {
  unsigned top = i >> 11;
  if (top >= 0b11101) return false;  // BL/BLX halves, or a Thumb-2 32-bit form
  if ((i >> 12) == 0b1011) {
    switch ((i >> 8) & 0xF) {
      case 0b0000:  // ADD/SUB SP, #imm
      case 0b0100:
      case 0b0101:  // PUSH
      case 0b1100:
      case 0b1101:  // POP
      case 0b1110:  // BKPT
        return true;
      default:
        return false;  // CBZ/CBNZ, SXT/UXT, SETEND, CPS, REV, IT, hints
    }
  }
  return true;
}

bool arm_is_subword_store(uint32_t i) {
  if (bits(i, 31, 28) == 0b1111) return false;
  // STRB, STRBT: 01I P U 1 W 0 (register form with bit 4 clear)
  if (bits(i, 27, 26) == 0b01 && bits(i, 22, 22) && !bits(i, 20, 20)) {
    return !bits(i, 25, 25) || !bits(i, 4, 4);
  }
  // STRH: 000 P U I W 0 ... 1011
  if (bits(i, 27, 25) == 0 && !bits(i, 20, 20) && bits(i, 7, 4) == 0b1011) return true;
  // SWPB: 0001 0100 ... 1001
  return bits(i, 27, 20) == 0b00010100 && bits(i, 11, 4) == 0b00001001;
}

bool arm_is_coprocessor(uint32_t i) {
  // 110x: LDC/STC, MCRR/MRRC; 1110: CDP, MCR/MRC. With cond = 1111 the same
  // shapes are the `2` forms.
  return bits(i, 27, 25) == 0b110 || bits(i, 27, 24) == 0b1110;
}

bool arm_user_mode_unpredictable(uint32_t i) {
  if (bits(i, 31, 28) == 0b1111) return false;
  unsigned op = bits(i, 27, 25);
  bool misc = bits(i, 24, 23) == 0b10 && !bits(i, 20, 20);
  if (op == 0b000 && misc && bits(i, 7, 4) == 0) {
    bool mrs = !bits(i, 21, 21);
    return bits(i, 22, 22) || (mrs && bits(i, 15, 12) == 15);  // SPSR, or MRS into r15
  }
  if (op == 0b001 && misc) return bits(i, 22, 22) && bits(i, 21, 21);  // MSR SPSR, #imm
  bool data_processing = op == 0b001 || (op == 0b000 && !(bits(i, 7, 7) && bits(i, 4, 4)));
  if (data_processing && !misc && bits(i, 20, 20) && bits(i, 15, 12) == 15) return true;
  return op == 0b100 && bits(i, 22, 22);  // LDM/STM ^
}

bool arm_is_mrs_cpsr(uint32_t i) {
  return bits(i, 31, 28) != 0b1111 && (i & 0x0FFF0FFF) == 0x010F0000 && bits(i, 15, 12) != 15;
}

bool arm_is_msr_cpsr(uint32_t i) {
  if (bits(i, 31, 28) == 0b1111) return false;
  return (i & 0x0FF0F0F0) == 0x0120F000 ||  // register
         (i & 0x0FF0F000) == 0x0320F000;    // immediate
}

uint32_t arm_user_mode_msr(uint32_t i) {
  if (!bits(i, 19, 19)) return (i & 0xF0000000) | 0x01A00000;  // mov r0, r0
  return i & ~(uint32_t{0b111} << 16);
}

uint32_t arm_user_mode_transfer(uint32_t i) {
  bool translated =
      bits(i, 31, 28) != 0b1111 && bits(i, 27, 26) == 0b01 && !bits(i, 24, 24) && bits(i, 21, 21);
  return translated ? i & ~(1u << 21) : i;
}

bool arm_condition_passed(uint32_t insn, uint32_t cpsr) {
  unsigned cond = bits(insn, 31, 28);
  bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
  bool r;
  switch (cond >> 1) {
    case 0:
      r = z;
      break;
    case 1:
      r = c;
      break;
    case 2:
      r = n;
      break;
    case 3:
      r = v;
      break;
    case 4:
      r = c && !z;
      break;
    case 5:
      r = n == v;
      break;
    case 6:
      r = !z && n == v;
      break;
    default:
      return true;  // AL, and the unconditional space
  }
  return (cond & 1) ? !r : r;
}

bool thumb_is_subword_store(uint16_t i) {
  return (i >> 11) == 0b01110 ||                          // STRB Rd, [Rn, #imm]
         (i >> 11) == 0b10000 ||                          // STRH Rd, [Rn, #imm]
         (i >> 9) == 0b0101010 || (i >> 9) == 0b0101001;  // STRB, STRH Rd, [Rn, Rm]
}

}  // namespace tarn::emu
