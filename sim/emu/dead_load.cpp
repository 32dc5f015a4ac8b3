#include "sim/emu/dead_load.h"

#include "sim/emu/arm926_timing.h"
#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {
namespace {

constexpr uint16_t kPcBit = 1u << 15;

uint16_t bit(uint32_t reg) { return static_cast<uint16_t>(1u << (reg & 15)); }

// The registers an instruction writes, if the scan models it; nothing where
// the scan must stop (see dead_load.h).
std::optional<uint16_t> thumb_writes(uint16_t insn) {
  const uint32_t low_rd = insn & 7, high_rd = (insn >> 8) & 7;
  if ((insn >> 13) == 0) return bit(low_rd);  // shifts, add/sub register or imm3
  if ((insn >> 13) == 1) {                    // mov/cmp/add/sub imm8
    return ((insn >> 11) & 3) == 1 ? uint16_t{0} : bit(high_rd);
  }
  if ((insn >> 10) == 0x10) {  // data processing
    const uint32_t op = (insn >> 6) & 15;
    return op == 8 || op == 10 || op == 11 ? uint16_t{0} : bit(low_rd);
  }
  if ((insn >> 10) == 0x11) {  // high registers
    const uint32_t op = (insn >> 8) & 3, rd = (insn & 7) | ((insn >> 4) & 8);
    if (op == 3 || rd == 15) return std::nullopt;  // BX, BLX, a write of the pc
    return op == 1 ? uint16_t{0} : bit(rd);
  }
  if (const uint16_t loaded = thumb_loaded_registers(insn)) {
    if ((insn >> 12) == 0xB || (insn >> 12) == 0xC) return std::nullopt;  // POP, LDMIA
    return loaded;
  }
  if ((insn >> 12) == 5 || (insn >> 13) == 3 || (insn >> 12) == 8 || (insn >> 12) == 9) {
    return uint16_t{0};  // a store
  }
  if ((insn >> 12) == 0xA) return bit(high_rd);  // add rd, pc/sp, #imm
  if ((insn >> 8) == 0xB0) return bit(13);       // add/sub sp, #imm
  return std::nullopt;
}

std::optional<uint16_t> arm_writes(uint32_t insn) {
  if ((insn >> 28) != 0xE) return std::nullopt;  // conditional: another block
  const uint32_t rd = (insn >> 12) & 15;
  if ((insn & 0x0C000000) == 0) {  // data processing, unless a multiply or misc form
    const bool misc = (insn & 0x0E000090) == 0x00000090 ||  // multiplies, extra loads/stores
                      (insn & 0x01900000) == 0x01000000;    // MRS, MSR, BX, CLZ, Q ops, ...
    if (misc || rd == 15) return std::nullopt;
    const uint32_t op = (insn >> 21) & 15;
    return op >= 8 && op <= 11 ? uint16_t{0} : bit(rd);  // TST, TEQ, CMP, CMN
  }
  if ((insn & 0x0C000000) == 0x04000000) {                       // LDR, STR and their byte forms
    if ((insn & 0x02000010) == 0x02000010) return std::nullopt;  // the undefined space
    const bool load = (insn >> 20) & 1, writeback = !((insn >> 24) & 1) || ((insn >> 21) & 1);
    if (load && rd == 15) return std::nullopt;
    return static_cast<uint16_t>((load ? bit(rd) : 0) | (writeback ? bit(insn >> 16) : 0));
  }
  return std::nullopt;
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

bool load_result_dead(uint32_t pc, uint32_t insn, bool thumb, const GatedCode& code) {
  uint16_t pending =
      thumb ? thumb_loaded_registers(static_cast<uint16_t>(insn)) : arm_loaded_registers(insn);
  const Arm926Params params;
  const uint32_t size = thumb ? 2 : 4;
  for (unsigned n = 1; pending != 0 && n <= kDeadLoadScanLimit; ++n) {
    const std::optional<uint32_t> next = code(pc + n * size);
    if (!next) return false;
    const uint16_t reads = timing_of(*next, thumb, params).reads;
    pending = static_cast<uint16_t>(pending & ~reads);
    const std::optional<uint16_t> writes =
        thumb ? thumb_writes(static_cast<uint16_t>(*next)) : arm_writes(*next);
    if (!writes) return false;
    if (pending & *writes) return true;
  }
  return false;
}

}  // namespace tarn::emu
