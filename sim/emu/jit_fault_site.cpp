// The notes that name the JIT core's faulting instruction; see jit_fault_site.h.
#include "sim/emu/jit_fault_site.h"

#include <bit>

#include "sim/emu/jit_ir.h"

namespace tarn::emu {
namespace {

constexpr unsigned kNotes = 16;  // the GE flags hold a number below this
// The numbers of the word loads that do not rotate (LDM, POP); those that
// do (LDR) take the others.
constexpr uint16_t kPlainNumbers = 0xF000;

bool bit(uint32_t insn, unsigned n) { return (insn >> n) & 1; }

}  // namespace

bool site_rotates(uint32_t cpsr) { return ((kPlainNumbers >> ((cpsr >> 16) & 15)) & 1) == 0; }

bool arm_accesses_memory(uint32_t i, bool* load) {
  if ((i >> 28) == 0xF) return false;  // PLD and the other unconditional forms
  bool reads = bit(i, 20);
  bool accesses = false;
  switch ((i >> 25) & 7) {
    case 2:  // LDR, STR, LDRB, STRB, immediate offset
      accesses = true;
      break;
    case 3:  // the same with a register offset; bit 4 set is undefined (the kernel traps)
      accesses = !bit(i, 4);
      break;
    case 4:  // LDM, STM
      accesses = true;
      break;
    case 0:
      if (bit(i, 7) && bit(i, 4) && ((i >> 5) & 3) != 0) {
        // LDRH, STRH, LDRSB, LDRSH, LDRD, STRD (bits 27-25 000, 1xx1 in bits 7-4)
        accesses = true;
        if (!bit(i, 20)) reads = ((i >> 5) & 3) == 2;  // LDRD reads, STRD writes
      } else if (((i >> 23) & 0x1F) == 2 && ((i >> 20) & 3) == 0 && ((i >> 4) & 0xFF) == 9) {
        accesses = reads = true;  // SWP, SWPB
      }
      break;
    default:
      break;
  }
  if (accesses && load) *load = reads;
  return accesses;
}

bool thumb_accesses_memory(uint16_t i, bool* load) {
  bool reads = bit(i, 11);  // the L bit of most forms
  bool accesses = true;
  if ((i >> 11) == 0b01001) {
    reads = true;  // LDR Rd, [pc, #imm]
  } else if ((i >> 12) == 0b0101) {
    reads = bit(i, 11) || ((i >> 9) & 7) == 0b011;  // register offset: LDRSB is 011
  } else {
    // Immediate offsets, halfwords, sp-relative, LDMIA/STMIA, PUSH/POP.
    accesses = (i >> 13) == 0b011 || (i >> 12) == 0b1000 || (i >> 12) == 0b1001 ||
               (i >> 12) == 0b1100 || ((i >> 12) == 0b1011 && ((i >> 9) & 3) == 2);
  }
  if (accesses && load) *load = reads;
  return accesses;
}

bool arm_is_conditional_access(uint32_t insn) {
  return (insn >> 28) < 0xE && arm_accesses_memory(insn);
}

bool arm_writes_pc(uint32_t i) {
  const uint32_t op = (i >> 25) & 7;
  if (op == 5) return true;                                             // B, BL, BLX (immediate)
  if ((i & 0x0FFFFFD0) == 0x012FFF10) return true;                      // BX, BLX (register)
  if (op == 4) return bit(i, 20) && bit(i, 15);                         // LDM with pc
  if (op == 2 || op == 3) return bit(i, 20) && ((i >> 12) & 15) == 15;  // LDR pc
  if (op <= 1 && ((i >> 12) & 15) == 15) {
    const uint32_t opcode = (i >> 21) & 15;
    return opcode < 8 || opcode > 11;  // data processing into r15, not TST/TEQ/CMP/CMN
  }
  return false;
}

bool thumb_writes_pc(uint16_t i) {
  if ((i >> 11) == 0b11100 || (i >> 11) == 0b11110) return true;  // B, BL/BLX prefix
  if ((i >> 12) == 0b1101) return ((i >> 8) & 15) < 14;           // B<cond>
  if ((i >> 8) == 0b01000111) return true;                        // BX, BLX (register)
  if ((i >> 8) == 0b10111101) return true;                        // POP with pc
  // ADD or MOV with a high register into pc
  return (i >> 10) == 0b010001 && ((i >> 8) & 3) != 1 && (i & 0x87) == 0x87;
}

void FaultSites::translating(Dynarmic::A32::IREmitter& ir, bool thumb, uint32_t pc, bool accesses,
                             bool load, bool branches, WordLoad word) {
  if (dorn::emu::jit_ir::starts_block(ir, pc)) {
    // An instruction the translator took back from the block before (an ARM
    // one whose condition differs) starts this one: it is not the other's.
    if (current_ && last_pc_ == pc) {
      current_->length -= last_ticks_;
      if (!current_->sites.empty() && current_->sites.back().site.pc == pc) {
        current_->sites.pop_back();
      }
    }
    current_ = &blocks_[pc];
    *current_ = Block{};
    current_->thumb = thumb;
  }
  last_pc_ = pc;
  last_ticks_ = 0;
  if (!current_) return;
  current_->branches = branches;
  if (!accesses) return;
  // A note stands until the next, and find() tells reads from writes, so a
  // site keeps the note before it where no earlier site of its kind in the
  // block has that number; only then is one written. A word load's number
  // also says whether it rotates (site_rotates), so it is always one of
  // its range. Once a kind has used all the numbers it may take, its
  // further sites keep one (they cannot be told from an earlier one either
  // way).
  Block& b = *current_;
  uint16_t& used = load ? b.read_notes : b.write_notes;
  const uint16_t other = load ? b.write_notes : b.read_notes;
  uint16_t allowed = 0xFFFF;
  if (word != WordLoad::kNone) {
    allowed = word == WordLoad::kPlain ? kPlainNumbers : static_cast<uint16_t>(~kPlainNumbers);
  }
  const auto has = [](uint16_t set, uint32_t n) { return n < kNotes && ((set >> n) & 1) != 0; };
  uint32_t note = b.note;
  if (!has(allowed, note) || has(used, note)) {
    const uint16_t unused = allowed & static_cast<uint16_t>(~used);
    if (unused == 0 && has(allowed, note)) {
      // every number it may take is its kind's already: keep this one
    } else {
      // Prefer a number neither kind has used: the next site of the other kind keeps it.
      const uint16_t free_both = unused & static_cast<uint16_t>(~other);
      const uint16_t choice = free_both != 0 ? free_both : unused != 0 ? unused : allowed;
      note = static_cast<uint32_t>(std::countr_zero(choice));
      dorn::emu::jit_ir::set_ge_flags(ir, note);
      b.note = note;
    }
  }
  used = static_cast<uint16_t>(used | (1u << note));
  b.sites.push_back({{pc, b.length}, load, static_cast<uint8_t>(note)});
}

void FaultSites::counted(uint64_t ticks) {
  last_ticks_ = static_cast<uint32_t>(ticks);
  if (current_) current_->length += last_ticks_;
}

std::optional<FaultSites::Found> FaultSites::find(uint32_t block_start, uint32_t cpsr,
                                                  bool load) const {
  auto b = blocks_.find(block_start);
  if (b == blocks_.end()) return std::nullopt;
  const uint32_t note = (cpsr >> 16) & 15;
  std::optional<Found> found;
  for (const Entry& e : b->second.sites) {
    if (e.load != load || e.note != note) continue;
    if (found) return std::nullopt;  // two could have made it
    found = Found{e.site, b->second.length, b->second.thumb, b->second.branches};
  }
  return found;
}

}  // namespace tarn::emu
