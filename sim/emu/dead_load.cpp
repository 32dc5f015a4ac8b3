#include "sim/emu/dead_load.h"

#include <vector>

#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {
namespace {

constexpr uint16_t kPcBit = 1u << 15;
constexpr uint16_t kAllRegisters = 0xFFFF;

// CPSR's flags as the liveness below tracks them, one bit each.
enum Flag : uint8_t { kN = 1, kZ = 2, kC = 4, kV = 8, kQ = 16 };
constexpr uint8_t kNz = kN | kZ;
constexpr uint8_t kNzcv = kN | kZ | kC | kV;
constexpr uint8_t kAllFlags = kNzcv | kQ;

uint16_t bit(uint32_t reg) { return static_cast<uint16_t>(1u << (reg & 15)); }
bool set(uint32_t insn, unsigned n) { return (insn >> n) & 1; }

// What an instruction of the JIT's block does to registers and flags, as
// far as dropping it goes. ends: the JIT's block ends at or right after it
// (everything is live there), or the scan does not model it.
struct Effects {
  uint16_t reads = 0, writes = 0;
  uint8_t flags_read = 0, flags_written = 0;
  uint16_t loaded = 0;  // registers written with loaded values
  bool kept = false;    // it stores, or writes Q: the JIT keeps it whatever is live
  bool ends = false;
};

Effects ends() {
  Effects e;
  e.ends = true;
  return e;
}

// The flags a data-processing operation writes with S, and reads.
void data_processing_flags(uint32_t opcode, bool s, bool carry_in, Effects& e) {
  const bool logical = opcode <= 1 || opcode == 8 || opcode == 9 || opcode >= 12;
  if (opcode == 5 || opcode == 6 || opcode == 7) e.flags_read |= kC;  // ADC, SBC, RSC
  if (!s) return;
  if (logical) {
    // The shifter's carry, or the old C where it keeps it.
    e.flags_written |= kNz | kC;
    if (carry_in) e.flags_read |= kC;
  } else {
    e.flags_written |= kNzcv;
  }
}

Effects arm_effects(uint32_t i) {
  if ((i >> 28) != 0xE) return ends();  // conditional: another block
  Effects e;
  const uint32_t rd = (i >> 12) & 15, rn = (i >> 16) & 15, rm = i & 15, rs = (i >> 8) & 15;
  if ((i & 0x0FC000F0) == 0x00000090) {  // MUL, MLA
    e.reads = static_cast<uint16_t>(bit(rm) | bit(rs) | (set(i, 21) ? bit(rd) : 0));
    e.writes = bit(rn);
    if (set(i, 20)) e.flags_written = kNz;
    return e;
  }
  if ((i & 0x0F8000F0) == 0x00800090) {  // UMULL, UMLAL, SMULL, SMLAL
    e.reads = static_cast<uint16_t>(bit(rm) | bit(rs) | (set(i, 21) ? bit(rd) | bit(rn) : 0));
    e.writes = static_cast<uint16_t>(bit(rd) | bit(rn));
    if (set(i, 20)) e.flags_written = kNz;
    return e;
  }
  if ((i & 0x0E000090) == 0x00000090 && (i & 0x60) != 0) {  // LDRH, LDRSB, LDRSH, LDRD, STRD
    const bool pre = set(i, 24), writeback = !pre || set(i, 21);
    e.reads = static_cast<uint16_t>(bit(rn) | (set(i, 22) ? 0 : bit(rm)));
    e.writes = writeback ? bit(rn) : 0;
    if (set(i, 20) || (i & 0x60) == 0x40) {
      e.loaded = arm_loaded_registers(i);
    } else {
      e.kept = true;  // STRD (the gate diverts STRH)
      e.reads |= static_cast<uint16_t>(bit(rd) | bit(rd + 1));
    }
    e.writes |= e.loaded;
    return e;
  }
  if ((i & 0x0FFF0FF0) == 0x016F0F10) {  // CLZ
    e.reads = bit(rm);
    e.writes = bit(rd);
    return e;
  }
  if ((i & 0x0F9000F0) == 0x01000050) {  // QADD, QSUB, QDADD, QDSUB: Q is sticky
    e.reads = static_cast<uint16_t>(bit(rm) | bit(rn));
    e.writes = bit(rd);
    e.kept = true;
    return e;
  }
  if ((i & 0x0F900090) == 0x01000080) {  // the halfword multiplies: Rd in bits 19-16
    const uint32_t op = (i >> 21) & 3;
    const bool accumulates = op == 0 || op == 2 || (op == 1 && !set(i, 5));
    e.reads = static_cast<uint16_t>(bit(rm) | bit(rs) | (accumulates ? bit(rd) : 0) |
                                    (op == 2 ? bit(rn) : 0));
    e.writes = static_cast<uint16_t>(bit(rn) | (op == 2 ? bit(rd) : 0));
    e.kept = op != 2 && accumulates;  // SMLAxy and SMLAWy set Q, which is sticky
    return e;
  }
  if ((i & 0x0FB0F000) == 0x0320F000 || (i & 0x0FB0FFF0) == 0x0120F000) {
    // MSR CPSR: User mode writes its flags field only (the gate sees to that).
    if (set(i, 22)) return ends();
    e.reads = set(i, 25) ? 0 : bit(rm);
    if (set(i, 19)) e.flags_written = kAllFlags;
    return e;
  }
  if ((i & 0x0C000000) == 0 && (i & 0x01900000) != 0x01000000) {  // data processing
    const uint32_t opcode = (i >> 21) & 15;
    if (rd == 15 && !(opcode >= 8 && opcode <= 11)) return ends();
    const bool immediate = set(i, 25);
    const bool register_shift = !immediate && set(i, 4);
    const uint32_t shift = (i >> 5) & 3, amount = (i >> 7) & 31;
    if (!immediate) e.reads |= bit(rm);
    if (register_shift) e.reads |= bit(rs);
    if (opcode != 13 && opcode != 15) e.reads |= bit(rn);  // MOV, MVN have none
    // The shifter keeps C (with zero rotation or shift), or shifts it in (RRX).
    const bool carry_in = immediate ? ((i >> 8) & 15) == 0
                                    : register_shift || (amount == 0 && shift != 1 && shift != 2);
    data_processing_flags(opcode, set(i, 20), carry_in, e);
    if (!immediate && !register_shift && amount == 0 && shift == 3) e.flags_read |= kC;  // RRX
    if (!(opcode >= 8 && opcode <= 11)) e.writes = bit(rd);
    return e;
  }
  if ((i & 0x0C000000) == 0x04000000) {                 // LDR, STR and their byte forms
    if ((i & 0x02000010) == 0x02000010) return ends();  // the undefined space
    const bool load = set(i, 20), writeback = !set(i, 24) || set(i, 21);
    if (load && rd == 15) return ends();
    e.reads = static_cast<uint16_t>(bit(rn) | (set(i, 25) ? bit(rm) : 0));
    e.writes = writeback ? bit(rn) : 0;
    if (load) {
      e.loaded = bit(rd);
      e.writes |= e.loaded;
    } else {
      e.kept = true;  // STR (the gate diverts STRB)
      e.reads |= bit(rd);
    }
    return e;
  }
  if ((i & 0x0E000000) == 0x08000000) {  // LDM, STM
    const auto list = static_cast<uint16_t>(i & 0xFFFF);
    if (set(i, 20) && (list & kPcBit)) return ends();
    e.reads = bit(rn);
    e.writes = set(i, 21) ? bit(rn) : 0;
    if (set(i, 20)) {
      e.loaded = list;
      e.writes |= list;
    } else {
      e.kept = true;
      e.reads |= list;
    }
    return e;
  }
  return ends();  // branches, kernel calls, MSR, what the gate diverts
}

Effects thumb_effects(uint16_t i) {
  Effects e;
  const uint32_t low_rd = i & 7, low_rn = (i >> 3) & 7, high_rd = (i >> 8) & 7;
  if ((i >> 11) == 3) {  // ADD, SUB with a register or imm3
    e.reads = static_cast<uint16_t>(bit(low_rn) | (set(i, 10) ? 0 : bit((i >> 6) & 7)));
    e.writes = bit(low_rd);
    e.flags_written = kNzcv;
    return e;
  }
  if ((i >> 13) == 0) {  // LSL, LSR, ASR by an immediate
    e.reads = bit(low_rn);
    e.writes = bit(low_rd);
    e.flags_written = kNz | kC;
    if (((i >> 6) & 31) == 0 && (i >> 11) == 0) e.flags_read = kC;  // LSL #0 keeps C
    return e;
  }
  if ((i >> 13) == 1) {  // MOV, CMP, ADD, SUB with imm8
    const uint32_t op = (i >> 11) & 3;
    if (op != 0) e.reads = bit(high_rd);
    if (op != 1) e.writes = bit(high_rd);
    e.flags_written = op == 0 ? kNz : kNzcv;
    return e;
  }
  if ((i >> 10) == 0x10) {  // data processing
    const uint32_t op = (i >> 6) & 15;
    e.reads = bit(low_rn);
    if (op != 9 && op != 15) e.reads |= bit(low_rd);              // NEG and MVN read Rm only
    if (op != 8 && op != 10 && op != 11) e.writes = bit(low_rd);  // not TST, CMP, CMN
    static constexpr uint8_t kWritten[16] = {kNz,   kNz,      kNz | kC, kNz | kC, kNz | kC, kNzcv,
                                             kNzcv, kNz | kC, kNz,      kNzcv,    kNzcv,    kNzcv,
                                             kNz,   kNz,      kNz,      kNz};
    e.flags_written = kWritten[op];
    if (op == 5 || op == 6) e.flags_read = kC;                        // ADC, SBC
    if (op == 2 || op == 3 || op == 4 || op == 7) e.flags_read = kC;  // a shift by 0 keeps C
    return e;
  }
  if ((i >> 10) == 0x11) {  // high registers
    const uint32_t op = (i >> 8) & 3, rd = (i & 7) | ((i >> 4) & 8), rm = (i >> 3) & 15;
    if (op == 3 || rd == 15) return ends();  // BX, BLX, a write of the pc
    e.reads = static_cast<uint16_t>(bit(rm) | (op == 2 ? 0 : bit(rd)));
    if (op == 1) {
      e.flags_written = kNzcv;
    } else {
      e.writes = bit(rd);
    }
    return e;
  }
  if (const uint16_t loaded = thumb_loaded_registers(i)) {
    if ((i >> 9) == 0x5E && set(i, 8)) return ends();  // POP with pc
    e.loaded = loaded;
    if ((i >> 11) == 9) {
      e.reads = bit(15);  // LDR Rd, [pc, #imm]
    } else if ((i >> 11) == 0x13 || (i >> 9) == 0x5E) {
      e.reads = bit(13);  // sp-relative, POP
    } else if ((i >> 12) == 5) {
      e.reads = static_cast<uint16_t>(bit(low_rn) | bit((i >> 6) & 7));
    } else if ((i >> 11) == 0x19) {
      e.reads = bit(high_rd);  // LDMIA
    } else {
      e.reads = bit(low_rn);  // immediate offset
    }
    e.writes = loaded;
    if ((i >> 9) == 0x5E) e.writes |= bit(13);
    if ((i >> 11) == 0x19 && !(loaded & bit(high_rd))) e.writes |= bit(high_rd);  // LDMIA!
    return e;
  }
  if ((i >> 11) == 0xC) {  // STR Rd, [Rn, #imm] (the gate diverts byte and halfword stores)
    e.reads = static_cast<uint16_t>(bit(low_rd) | bit(low_rn));
    e.kept = true;
    return e;
  }
  if ((i >> 9) == 0x28) {  // STR Rd, [Rn, Rm]
    e.reads = static_cast<uint16_t>(bit(low_rd) | bit(low_rn) | bit((i >> 6) & 7));
    e.kept = true;
    return e;
  }
  if ((i >> 11) == 0x12) {  // STR Rd, [sp, #imm]
    e.reads = static_cast<uint16_t>(bit(high_rd) | bit(13));
    e.kept = true;
    return e;
  }
  if ((i >> 9) == 0x5A) {  // PUSH
    e.reads = static_cast<uint16_t>((i & 0xFF) | bit(13) | (set(i, 8) ? bit(14) : 0));
    e.writes = bit(13);
    e.kept = true;
    return e;
  }
  if ((i >> 11) == 0x18) {  // STMIA
    e.reads = static_cast<uint16_t>((i & 0xFF) | bit(high_rd));
    e.writes = bit(high_rd);
    e.kept = true;
    return e;
  }
  if ((i >> 12) == 0xA) {  // ADD Rd, pc or sp, #imm
    e.reads = set(i, 11) ? bit(13) : bit(15);
    e.writes = bit(high_rd);
    return e;
  }
  if ((i >> 8) == 0xB0) {  // ADD, SUB sp, #imm
    e.reads = e.writes = bit(13);
    return e;
  }
  return ends();  // branches, BL, kernel calls, what the gate diverts
}

}  // namespace

uint16_t arm_loaded_registers(uint32_t insn) {
  const uint32_t rd = (insn >> 12) & 15;
  uint16_t loaded = 0;
  if ((insn & 0x0C100000) == 0x04100000 && (insn & 0x02000010) != 0x02000010) {
    loaded = bit(rd);  // LDR, LDRB
  } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {
    if ((insn >> 20) & 1) {
      loaded = bit(rd);  // LDRH, LDRSB, LDRSH
    } else if ((insn & 0x60) == 0x40) {
      loaded = static_cast<uint16_t>(bit(rd) | bit(rd + 1));  // LDRD
    }
  } else if ((insn & 0x0E100000) == 0x08100000) {
    loaded = static_cast<uint16_t>(insn & 0xFFFF);  // LDM
  }
  return static_cast<uint16_t>(loaded & ~kPcBit);
}

uint16_t thumb_loaded_registers(uint16_t insn) {
  const uint32_t low_rd = insn & 7, high_rd = (insn >> 8) & 7;
  if ((insn >> 11) == 9) return bit(high_rd);  // ldr rd, [pc, #imm]
  if ((insn >> 12) == 5) {                     // register offset: 011 to 111 load
    return ((insn >> 9) & 7) >= 3 ? bit(low_rd) : uint16_t{0};
  }
  if ((insn >> 13) == 3 || (insn >> 12) == 8) {  // immediate offset, word, byte, halfword
    return (insn >> 11) & 1 ? bit(low_rd) : uint16_t{0};
  }
  if ((insn >> 11) == 0x13) return bit(high_rd);                        // ldr rd, [sp, #imm]
  if ((insn >> 9) == 0x5E) return static_cast<uint16_t>(insn & 0xFF);   // POP
  if ((insn >> 11) == 0x19) return static_cast<uint16_t>(insn & 0xFF);  // LDMIA
  return 0;
}

bool DeadLoads::dead(uint32_t pc, uint32_t insn, bool thumb, const GatedCode& code) {
  const uint16_t loaded =
      thumb ? thumb_loaded_registers(static_cast<uint16_t>(insn)) : arm_loaded_registers(insn);
  // A load of the pc ends the block: what it loads is live.
  if (loaded == 0 ||
      (thumb ? thumb_effects(static_cast<uint16_t>(insn)) : arm_effects(insn)).ends) {
    return false;
  }
  const auto key = [thumb](uint32_t addr) { return uint64_t{addr} << 1 | (thumb ? 1 : 0); };
  if (auto known = live_after_.find(key(pc)); known != live_after_.end()) {
    return (loaded & ~known->second.registers) != 0;
  }
  // The rest of the JIT's block after the load, as far as the scan goes, or
  // up to an instruction an earlier scan worked out what is live after.
  const uint32_t size = thumb ? 2 : 4;
  struct Step {
    uint32_t addr;
    Effects effects;
  };
  std::vector<Step> after;
  Live live{kAllRegisters, kAllFlags};
  for (unsigned n = 1; n <= kDeadLoadScanLimit; ++n) {
    const uint32_t addr = pc + n * size;
    const std::optional<uint32_t> next = code(addr);
    if (!next) break;
    const Effects e = thumb ? thumb_effects(static_cast<uint16_t>(*next)) : arm_effects(*next);
    if (e.ends) break;
    after.push_back({addr, e});
    if (auto known = live_after_.find(key(addr)); known != live_after_.end()) {
      live = known->second;
      break;
    }
  }
  // Backwards from the block's end, where every register and flag is live:
  // the JIT keeps an instruction that stores or writes something live, and
  // drops the rest, and with them what they read. A later load that loads a
  // dead register is diverted too, and the block ends there.
  for (auto s = after.rbegin(); s != after.rend(); ++s) {
    live_after_[key(s->addr)] = live;
    const Effects& e = s->effects;
    if ((e.loaded & ~live.registers) != 0) {
      live = {kAllRegisters, kAllFlags};
      continue;
    }
    if (!e.kept && !(e.writes & live.registers) && !(e.flags_written & live.flags)) continue;
    live.registers = static_cast<uint16_t>((live.registers & ~e.writes) | e.reads);
    live.flags = static_cast<uint8_t>((live.flags & ~e.flags_written) | e.flags_read);
  }
  live_after_[key(pc)] = live;
  return (loaded & ~live.registers) != 0;
}

}  // namespace tarn::emu
