// Thumb flag use, from the ARMv5TE Thumb encoding tables; see thumb_flags.h.
#include "sim/emu/thumb_flags.h"

namespace tarn::emu {
namespace {

constexpr uint8_t kNZ = kFlagN | kFlagZ;
constexpr uint8_t kNZC = kNZ | kFlagC;
constexpr uint8_t kCV = kFlagC | kFlagV;

// How far the scans look, in instructions: far enough for the generator's
// steps, short enough to stay well inside one translated block.
constexpr uint32_t kReach = 32;

constexpr ThumbFlagUse kNone{};
constexpr ThumbFlagUse kEnds{0, 0, true};

ThumbFlagUse data_processing(uint16_t insn) {
  switch ((insn >> 6) & 15) {
    case 0x5:  // ADC
    case 0x6:  // SBC
      return {kFlagsNZCV, kFlagC, false};
    case 0x9:  // NEG
    case 0xA:  // CMP
    case 0xB:  // CMN
      return {kFlagsNZCV, 0, false};
    case 0xD:  // MUL, UNPREDICTABLE with Rd = Rm
      return ((insn >> 3) & 7) == (insn & 7) ? kEnds : ThumbFlagUse{kNZ, 0, false};
    default:  // AND EOR TST ORR BIC MVN; LSL LSR ASR ROR by a register keep C for 0
      return {kNZ, 0, false};
  }
}

}  // namespace

ThumbFlagUse thumb_flag_use(uint16_t insn) {
  switch (insn >> 11) {
    case 0x00:  // LSL #imm; #0 is MOVS and keeps C
      return {((insn >> 6) & 31) != 0 ? kNZC : kNZ, 0, false};
    case 0x01:  // LSR #imm
    case 0x02:  // ASR #imm
      return {kNZC, 0, false};
    case 0x03:  // ADD, SUB (register, 3-bit immediate)
      return {kFlagsNZCV, 0, false};
    case 0x04:  // MOV #imm
      return {kNZ, 0, false};
    case 0x05:  // CMP #imm
    case 0x06:  // ADD #imm
    case 0x07:  // SUB #imm
      return {kFlagsNZCV, 0, false};
    case 0x08:
      if ((insn & 0x0400) == 0) return data_processing(insn);
      // High-register ADD, CMP, MOV (UNPREDICTABLE with two low registers);
      // BX, BLX. A write of pc branches.
      if ((insn & 0x00C0) == 0) return kEnds;
      switch ((insn >> 8) & 3) {
        case 1:
          return {kFlagsNZCV, 0, false};
        case 3:
          return kEnds;
        default:
          return ((insn & 7) | ((insn >> 4) & 8)) == 15 ? kEnds : kNone;
      }
    case 0x09:  // LDR pc-relative
    case 0x0A:  // loads and stores, register offset
    case 0x0B:  //
    case 0x0C:  // LDR, STR, LDRB, STRB (immediate)
    case 0x0D:  //
    case 0x0E:  //
    case 0x0F:  //
    case 0x10:  // LDRH, STRH (immediate)
    case 0x11:  //
    case 0x12:  // SP-relative LDR, STR
    case 0x13:  //
    case 0x14:  // ADD Rd, PC or SP
    case 0x15:  //
      return kNone;
    case 0x18:
    case 0x19: {  // STMIA, LDMIA; kept to lists the cores agree on: registers, not the base
      const unsigned rn = (insn >> 8) & 7;
      return (insn & 0xFF) == 0 || ((insn >> rn) & 1) != 0 ? kEnds : kNone;
    }
    case 0x16:
    case 0x17:
      if ((insn & 0xFF00) == 0xB000) return kNone;  // ADD, SUB SP
      if ((insn & 0xF600) == 0xB400) {              // PUSH, POP; POP with pc branches
        return (insn & 0x1FF) == 0 || (insn & 0x0900) == 0x0900 ? kEnds : kNone;
      }
      return kEnds;  // BKPT, and what ARMv5TE leaves undefined
    default:         // conditional branch, SWI, undefined; B; the BL and BLX halves
      return kEnds;
  }
}

bool thumb_carry_overflow_dead(uint32_t block_start, uint32_t pc,
                               const std::function<std::optional<uint16_t>(uint32_t)>& code) {
  const std::optional<uint16_t> insn = code(pc);
  if (!insn) return false;
  const ThumbFlagUse use = thumb_flag_use(*insn);
  if (use.ends || (use.writes & kNZ) != kNZ || (use.writes & kCV) == kCV) return false;

  // The flags it keeps must be the last full writer's: the first partial
  // writer after it is where that writer's C and V stop being needed.
  bool after_full = false;
  for (uint32_t n = 1; n <= kReach && pc - 2 * n >= block_start && pc - 2 * n < pc; ++n) {
    const std::optional<uint16_t> before = code(pc - 2 * n);
    if (!before) return false;
    const ThumbFlagUse b = thumb_flag_use(*before);
    if (b.writes != 0) {
      after_full = b.writes == kFlagsNZCV;
      break;
    }
  }
  if (!after_full) return false;

  // What it keeps must be written again before anything reads it.
  uint8_t live = kCV & ~use.writes;
  for (uint32_t n = 1; n <= kReach; ++n) {
    const std::optional<uint16_t> next = code(pc + 2 * n);
    if (!next) return false;
    const ThumbFlagUse u = thumb_flag_use(*next);
    if (u.ends || (u.reads & live) != 0) return false;
    live &= ~u.writes;
    if (live == 0) return true;
  }
  return false;
}

}  // namespace tarn::emu
