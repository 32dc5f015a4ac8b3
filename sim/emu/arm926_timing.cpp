// See arm926_timing.h. The ARM-state figures are those of the published table
// (docs/cpu-model.md); a Thumb instruction takes its ARM equivalent's.
#include "sim/emu/arm926_timing.h"

#include <bit>

namespace tarn::emu {
namespace {

constexpr uint16_t kPc = 1u << 15;

uint16_t reg_bit(uint32_t r) { return static_cast<uint16_t>(1u << (r & 15)); }
uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
  return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// A load of `rd`: one cycle, an interlock of 1 for a word and 2 for a byte or
// halfword used at once, or for a word from an unaligned address (a word
// load rotates it); the pc as destination is a branch of 5 (6 scaled).
InstructionTiming load(uint32_t rd, bool word, bool scaled, uint16_t reads) {
  InstructionTiming t;
  t.accesses = 1;
  t.reads = reads;
  if (rd == 15) {
    t.cycles = scaled ? 6 : 5;
    t.branch = true;
    return t;
  }
  t.cycles = scaled ? 2 : 1;
  t.loads = reg_bit(rd);
  t.load_use = word ? 1 : 2;
  t.unaligned_load_use = word ? 2 : 0;
  return t;
}

InstructionTiming store(bool scaled, uint16_t reads) {
  InstructionTiming t;
  t.cycles = scaled ? 2 : 1;
  t.accesses = 1;
  t.reads = reads;
  return t;
}

InstructionTiming load_multiple(uint16_t list, uint16_t base, const Arm926Params& p) {
  InstructionTiming t;
  const auto n = static_cast<uint32_t>(std::popcount(list));
  t.accesses = n;
  t.reads = base;
  t.cycles = n <= 1 ? 2 : n;
  if (list & kPc) {
    t.cycles += p.load_multiple_pc;
    t.branch = true;
  }
  return t;
}

InstructionTiming store_multiple(uint16_t list, uint16_t base, const Arm926Params& p) {
  InstructionTiming t;
  const auto n = static_cast<uint32_t>(std::popcount(list));
  t.accesses = n;
  t.reads = static_cast<uint16_t>(base | list);
  t.cycles = n <= 1 ? p.store_multiple_one : n;
  return t;
}

// A branch: 3 cycles, the pipeline refill (a condition is applied by
// timing_of).
InstructionTiming branch(uint16_t reads = 0) {
  InstructionTiming t;
  t.branch = true;
  t.reads = reads;
  t.cycles = 3;
  return t;
}

// A conditional instruction that may write the pc costs its full figure when
// its condition passes and the pc changes, and what any instruction whose
// condition fails costs when it does not; the run shows which (the next
// block's address). A failed one makes no data access.
void make_conditional(InstructionTiming& t, const Arm926Params& p) {
  t.conditional = true;
  t.taken_extra = t.cycles > p.condition_failed ? t.cycles - p.condition_failed : 0;
  t.cycles = p.condition_failed;
}

// Data processing writing the pc: 3 for the arithmetic operations, 4 for the
// logical ones or with an operand shift.
InstructionTiming to_pc(bool arithmetic, bool shifted, uint16_t reads) {
  InstructionTiming t;
  t.branch = true;
  t.reads = reads;
  t.cycles = arithmetic && !shifted ? 3 : 4;
  return t;
}

InstructionTiming simple(uint32_t cycles, uint16_t reads) {
  InstructionTiming t;
  t.cycles = cycles;
  t.reads = reads;
  return t;
}

InstructionTiming multiply(bool is_long, bool flags, uint16_t reads, const Arm926Params& p) {
  return simple((is_long ? p.mul_long : p.mul) + (flags ? p.mul_flags : 0), reads);
}

InstructionTiming arm(uint32_t insn, const Arm926Params& p) {
  const uint32_t cond = insn >> 28;
  const uint32_t rn = bits(insn, 19, 16), rd = bits(insn, 15, 12), rs = bits(insn, 11, 8),
                 rm = bits(insn, 3, 0);
  if (cond == 0xF) {
    // BLX (immediate); PLD and the rest of the unconditional space cost one.
    if (bits(insn, 27, 25) == 5) return branch();
    return simple(1, 0);
  }
  switch (bits(insn, 27, 25)) {
    case 0: {
      if ((insn & 0x0FFFFFD0) == 0x012FFF10) return branch(reg_bit(rm));     // BX, BLX
      if ((insn & 0x0FFF0FF0) == 0x016F0F10) return simple(1, reg_bit(rm));  // CLZ
      if ((insn & 0x0F0000F0) == 0x00000090) {  // MUL, MLA, UMULL ... SMLAL
        const bool is_long = bits(insn, 23, 23) != 0;
        const bool accumulates = bits(insn, 21, 21) != 0;
        uint16_t reads = reg_bit(rm) | reg_bit(rs);
        if (accumulates) reads |= is_long ? (reg_bit(rn) | reg_bit(rd)) : reg_bit(rd);
        return multiply(is_long, bits(insn, 20, 20) != 0, reads, p);
      }
      if ((insn & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
        InstructionTiming t = simple(p.swp, reg_bit(rn) | reg_bit(rm));
        t.accesses = 2;
        t.loads = reg_bit(rd);
        t.load_use = bits(insn, 22, 22) ? 2 : 1;
        return t;
      }
      if ((insn & 0x90) == 0x90 && bits(insn, 6, 5) != 0) {  // halfword, signed byte, doubleword
        const bool imm = bits(insn, 22, 22) != 0;
        const uint16_t addr = static_cast<uint16_t>(reg_bit(rn) | (imm ? 0 : reg_bit(rm)));
        const uint32_t sh = bits(insn, 6, 5);
        if (bits(insn, 20, 20)) return load(rd, false, false, addr);  // LDRH, LDRSB, LDRSH
        if (sh == 2) {                                                // LDRD: 2, 3 if used at once
          InstructionTiming t = simple(2, addr);
          t.accesses = 2;
          t.loads = reg_bit(rd + 1);  // the interlock is on the last word
          t.load_use = 1;
          return t;
        }
        if (sh == 3) {  // STRD
          InstructionTiming t = simple(2, addr | reg_bit(rd) | reg_bit(rd + 1));
          t.accesses = 2;
          return t;
        }
        return store(false, addr | reg_bit(rd));  // STRH
      }
      if ((insn & 0x0F900090) == 0x01000080) {  // SMLAxy, SMULWy, SMLAWy, SMLALxy, SMULxy
        // Bits 19-16 are the destination (SMLALxy's high half, also read);
        // bits 15-12 the accumulator, absent from SMULxy and SMULWy.
        const uint32_t op = bits(insn, 22, 21);
        const bool long_form = op == 2;
        const bool accumulates = op != 3 && !(op == 1 && bits(insn, 5, 5));
        auto reads = static_cast<uint16_t>(reg_bit(rm) | reg_bit(rs));
        if (accumulates) reads |= reg_bit(rd);
        if (long_form) reads |= reg_bit(rn);
        return simple(p.mul_halfword + (long_form ? 1 : 0), reads);
      }
      if ((insn & 0x0F900FF0) == 0x01000050) return simple(1, reg_bit(rm) | reg_bit(rn));  // QADD..
      if ((insn & 0x0FB000F0) == 0x01000000) return simple(1, 0);                          // MRS
      if ((insn & 0x0FB000F0) == 0x01200000) return simple(1, reg_bit(rm));                // MSR
      // Data processing, register operand.
      const bool by_register = bits(insn, 4, 4) != 0;
      const bool shifted = by_register || bits(insn, 11, 5) != 0;
      uint16_t reads = reg_bit(rm) | (by_register ? reg_bit(rs) : 0);
      const uint32_t op = bits(insn, 24, 21);
      if (op != 13 && op != 15) reads |= reg_bit(rn);
      if (rd == 15 && (op < 8 || op > 11)) {
        const bool arithmetic = op == 2 || op == 3 || op == 4 || op == 5 || op == 6;
        return to_pc(arithmetic, shifted, reads);
      }
      return simple(by_register ? 2 : 1, reads);
    }
    case 1: {  // data processing with an immediate, MSR immediate
      const uint32_t op = bits(insn, 24, 21);
      const uint16_t reads = (op != 13 && op != 15) ? reg_bit(rn) : 0;
      if ((insn & 0x0FB00000) == 0x03200000) return simple(1, 0);  // MSR
      if (rd == 15 && (op < 8 || op > 11)) {
        const bool arithmetic = op == 2 || op == 3 || op == 4 || op == 5 || op == 6;
        return to_pc(arithmetic, false, reads);
      }
      return simple(1, reads);
    }
    case 2:
    case 3: {  // LDR, STR, LDRB, STRB
      const bool reg_offset = bits(insn, 25, 25) != 0;
      if (reg_offset && bits(insn, 4, 4)) {  // the architecturally undefined space (a kernel trap)
        return simple(p.trap, 0);
      }
      const bool scaled = reg_offset && bits(insn, 11, 5) != 0;
      const uint16_t addr = static_cast<uint16_t>(reg_bit(rn) | (reg_offset ? reg_bit(rm) : 0));
      const bool byte = bits(insn, 22, 22) != 0;
      if (bits(insn, 20, 20)) return load(rd, !byte, scaled, addr);
      return store(scaled, addr | reg_bit(rd));
    }
    case 4: {  // LDM, STM
      const auto list = static_cast<uint16_t>(insn & 0xFFFF);
      if (bits(insn, 20, 20)) return load_multiple(list, reg_bit(rn), p);
      return store_multiple(list, reg_bit(rn), p);
    }
    case 5:
      return branch();  // B, BL
    default:            // coprocessor (undefined in User mode) and SWI
      return simple(p.trap, 0);
  }
}

InstructionTiming thumb(uint32_t insn, const Arm926Params& p) {
  const uint32_t r0 = bits(insn, 2, 0), r3 = bits(insn, 5, 3), r6 = bits(insn, 8, 6),
                 r8 = bits(insn, 10, 8);
  switch (bits(insn, 15, 11)) {
    case 0b00000:
    case 0b00001:
    case 0b00010:  // LSL, LSR, ASR by an immediate
      return simple(1, reg_bit(r3));
    case 0b00011:  // ADD, SUB, register or 3-bit immediate
      return simple(1, static_cast<uint16_t>(reg_bit(r3) | (bits(insn, 10, 10) ? 0 : reg_bit(r6))));
    case 0b00100:  // MOV immediate
      return simple(1, 0);
    case 0b00101:
    case 0b00110:
    case 0b00111:  // CMP, ADD, SUB immediate
      return simple(1, reg_bit(r8));
    case 0b01000: {
      if (bits(insn, 10, 10) == 0) {  // ALU operations
        const uint32_t op = bits(insn, 9, 6);
        // NEG and MVN read only Rm; the others Rd as well.
        const bool reads_rd = op != 9 && op != 15;
        const auto reads = static_cast<uint16_t>((reads_rd ? reg_bit(r0) : 0) | reg_bit(r3));
        if (op == 2 || op == 3 || op == 4 || op == 7) return simple(2, reads);  // shift by register
        if (op == 13) return multiply(false, true, reads, p);                   // MULS
        return simple(1, reads);
      }
      // High-register ADD, CMP, MOV, and BX/BLX.
      const uint32_t rd = (bits(insn, 7, 7) << 3) | r0, rm = bits(insn, 6, 3);
      const uint32_t op = bits(insn, 9, 8);
      if (op == 3) return branch(reg_bit(rm));
      if (rd == 15 && op != 1) return to_pc(op == 0, false, reg_bit(rm) | (op == 0 ? kPc : 0));
      return simple(1, static_cast<uint16_t>(reg_bit(rm) | (op != 2 ? reg_bit(rd) : 0)));
    }
    case 0b01001:  // LDR pc-relative
      return load(r8, true, false, kPc);
    case 0b01010:
    case 0b01011: {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
      const uint32_t op = bits(insn, 11, 9);
      const auto addr = static_cast<uint16_t>(reg_bit(r3) | reg_bit(r6));
      if (op < 3) return store(false, addr | reg_bit(r0));
      return load(r0, op == 4, false, addr);
    }
    case 0b01100:
    case 0b01110:  // STR, STRB immediate
    case 0b10000:  // STRH immediate
      return store(false, static_cast<uint16_t>(reg_bit(r3) | reg_bit(r0)));
    case 0b01101:
      return load(r0, true, false, reg_bit(r3));  // LDR immediate
    case 0b01111:
    case 0b10001:
      return load(r0, false, false, reg_bit(r3));  // LDRB, LDRH immediate
    case 0b10010:
      return store(false, static_cast<uint16_t>(reg_bit(13) | reg_bit(r8)));  // STR sp-relative
    case 0b10011:
      return load(r8, true, false, reg_bit(13));  // LDR sp-relative
    case 0b10100:
      return simple(1, kPc);  // ADD rd, pc, #imm
    case 0b10101:
      return simple(1, reg_bit(13));  // ADD rd, sp, #imm
    case 0b10110:
    case 0b10111: {
      const auto low = static_cast<uint16_t>(insn & 0xFF);
      if (bits(insn, 10, 9) == 2) {  // PUSH, POP
        const bool pop = bits(insn, 11, 11) != 0;
        const auto extra = static_cast<uint16_t>(bits(insn, 8, 8) ? (pop ? kPc : 1u << 14) : 0);
        if (pop) return load_multiple(low | extra, reg_bit(13), p);
        return store_multiple(low | extra, reg_bit(13), p);
      }
      return simple(1, reg_bit(13));  // ADD/SUB sp, BKPT and the rest
    }
    case 0b11000:
      return store_multiple(static_cast<uint16_t>(insn & 0xFF), reg_bit(r8), p);  // STMIA
    case 0b11001:
      return load_multiple(static_cast<uint16_t>(insn & 0xFF), reg_bit(r8), p);  // LDMIA
    case 0b11010:
    case 0b11011: {
      const uint32_t cond = bits(insn, 11, 8);
      if (cond >= 0xE) return simple(p.trap, 0);  // undefined, SVC
      InstructionTiming t = branch();
      make_conditional(t, p);
      return t;
    }
    case 0b11100:
      return branch();  // B
    case 0b11110:
      return simple(1, 0);  // BL/BLX prefix: LR = pc + offset
    case 0b11111:
    case 0b11101:
      return branch(reg_bit(14));  // BL/BLX suffix
    default:
      return simple(1, 0);
  }
}

}  // namespace

InstructionTiming timing_of(uint32_t insn, bool thumb_state, const Arm926Params& params) {
  InstructionTiming t = thumb_state ? thumb(insn & 0xFFFF, params) : arm(insn, params);
  t.cycles += t.accesses * params.wait_states;
  // A conditional ARM instruction that writes the pc ends its block, so the
  // run shows whether its condition passed. Thumb's one conditional
  // instruction, B<cond>, is made so by thumb().
  if (!thumb_state && insn >> 28 < 0xE && t.branch) make_conditional(t, params);
  return t;
}

uint64_t sequence_cycles(std::span<const uint32_t> insns, bool thumb_state, bool last_taken,
                         const Arm926Params& params) {
  uint64_t cycles = 0;
  InstructionTiming previous;
  bool first = true;
  for (const uint32_t insn : insns) {
    const InstructionTiming t = timing_of(insn, thumb_state, params);
    if (!first && (previous.loads & t.reads)) cycles += previous.load_use;
    cycles += t.cycles;
    previous = t;
    first = false;
  }
  if (!first && last_taken) cycles += previous.taken_extra;
  return cycles;
}

}  // namespace tarn::emu
