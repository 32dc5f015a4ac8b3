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

namespace {

constexpr uint32_t kAlways = 0xE;  // the AL condition; 0xF, the unconditional space, has none

uint32_t condition(uint32_t insn) { return insn >> 28; }

// A conditional instruction that ends the JIT's block where it passes.
bool ends_block(uint32_t insn) {
  return arm_writes_pc(insn) || (insn & 0x0F000000) == 0x0F000000;  // SWI
}

// An ARM instruction that writes CPSR's flags (N Z C V Q) as the JIT runs
// it. The JIT ends a conditional block after such an instruction, and
// after the GE note before an access.
bool writes_cpsr(uint32_t i) {
  if ((i & 0x0FB0F000) == 0x0320F000 || (i & 0x0FB0FFF0) == 0x0120F000) {
    return ((i >> 16) & 0xF) != 0;  // MSR CPSR with some field
  }
  if ((i & 0x0F9000F0) == 0x01000050 || (i & 0x0F900090) == 0x01000080) return true;  // Q
  if ((i & 0x0E000090) == 0x00000090) return bit(i, 20) && (i & 0x60) == 0;           // MULS, ...
  if ((i & 0x0C000000) == 0 && (i & 0x01900000) != 0x01000000) return bit(i, 20);     // DP with S
  return false;
}

}  // namespace

struct FaultSites::SumStart {
  Dynarmic::IR::U32U64 value;
};

FaultSites::FaultSites() = default;
FaultSites::~FaultSites() = default;

uint32_t FaultSites::conditional_run(uint32_t addr, const ArmCode& code,
                                     std::vector<Chained>& chain) {
  // Each block's conditional part runs whether its condition passes or not;
  // where nothing else follows it in the block, the next instruction,
  // under another condition, starts the next such block.
  constexpr unsigned kLimit = 64;  // a longer run leaves the sum short (see the header)
  uint32_t total = 0;
  Chained part{0, 0};
  uint32_t cond = 0;
  const auto close = [&] {
    if (part.instructions == 0) return;
    chain.push_back(part);
    total += part.instructions;
    part.instructions = 0;
  };
  for (unsigned n = 0; n < kLimit; ++n, addr += 4) {
    const std::optional<uint32_t> insn = code(addr);
    if (!insn) break;
    const uint32_t c = condition(*insn);
    if (c >= kAlways) break;  // an unconditional rest, or block: its own note counts it
    if (c != cond) close();   // another conditional block follows
    if (part.instructions == 0) {
      cond = c;
      part.start = addr;
    }
    ++part.instructions;
    if (ends_block(*insn)) break;
    if (writes_cpsr(*insn)) close();  // the JIT ends a conditional block there
  }
  close();
  return total;
}

uint32_t FaultSites::branch_target_run(uint32_t pc, uint32_t insn, const ArmCode& code,
                                       std::vector<Chained>& chain) {
  // B and BL without a condition always go to their target.
  if (condition(insn) != kAlways || ((insn >> 25) & 7) != 5) return 0;
  const uint32_t target = pc + 8 + (static_cast<uint32_t>(static_cast<int32_t>(insn << 8) >> 6));
  const std::optional<uint32_t> there = code(target);
  if (!there || condition(*there) >= kAlways) return 0;
  return conditional_run(target, code, chain);
}

uint32_t FaultSites::not_run(uint32_t block_start, uint32_t pc) const {
  auto b = blocks_.find(block_start);
  if (b == blocks_.end()) return 0;
  uint32_t sum = 0;
  bool reached = false;
  for (const Chained& c : b->second.chain) {
    reached = reached || c.start == pc;
    if (reached) sum += c.instructions;
  }
  return sum;
}

void FaultSites::note_sum(Dynarmic::A32::IREmitter& ir, uint32_t pc, uint32_t amount,
                          std::vector<Chained> chain) {
  if (!sum_start_) {
    sum_start_ =
        std::make_unique<SumStart>(SumStart{dorn::emu::jit_ir::get_s_register(ir, kTickNote)});
  }
  dorn::emu::jit_ir::set_s_register_sum(ir, kTickNote, sum_start_->value, amount);
  current_->adds = amount;
  current_->adds_at = pc;
  current_->chain = std::move(chain);  // what this write counts ahead, as the last one stands
}

void FaultSites::translating(Dynarmic::A32::IREmitter& ir, bool thumb, uint32_t pc, uint32_t word,
                             bool accesses, bool load, WordLoad word_load, bool branches,
                             const ArmCode& code) {
  const bool first = dorn::emu::jit_ir::starts_block(ir, pc);
  if (first) {
    // An instruction the translator took back from the block before, where
    // this core did not foresee it, starts this one: it is not the other's.
    if (current_ && last_pc_ == pc && !taken_back_) {
      current_->length -= last_ticks_;
      if (!current_->sites.empty() && current_->sites.back().site.pc == pc) {
        current_->sites.pop_back();
      }
    }
    current_ = &blocks_[pc];
    *current_ = Block{};
    current_->thumb = thumb;
    sum_start_.reset();
    part_ = !thumb && condition(word) < kAlways ? Part::kConditional : Part::kUnconditional;
    condition_ = condition(word);
    current_->conditional = part_ == Part::kConditional ? 1 : 0;
  }
  last_pc_ = pc;
  last_ticks_ = 0;
  taken_back_ = false;
  if (!current_) return;
  const uint32_t before = current_->length;
  if (thumb) {
    // A BL pair reaches the JIT as one instruction and counts two.
    note_sum(ir, pc, before + ((word >> 11) == 0b11110 ? 2 : 1));
  } else if (first) {
    // Nothing may go before a conditional block's first instruction.
    if (part_ == Part::kUnconditional) {
      std::vector<Chained> chain;
      note_sum(ir, pc, 1 + branch_target_run(pc, word, code, chain), std::move(chain));
    }
  } else {
    // The JIT takes the instructions of the block's condition, then
    // unconditional ones; any other condition starts the next block.
    const uint32_t c = condition(word);
    const bool rest_starts = part_ == Part::kConditional && c >= kAlways;
    if (part_ == Part::kConditional && c == condition_) {
      ++current_->conditional;
    } else if (rest_starts) {
      part_ = Part::kRest;
      // What the rest accesses is the block's (a conditional block has no other note).
      dorn::emu::jit_ir::set_s_register(ir, kBlockNote, dorn::emu::jit_ir::block_start(ir));
    } else if (c < kAlways) {
      taken_back_ = true;
    }
    // The conditional part is the block before's to count; so is what
    // follows a block that is all conditional part, which goes on from its
    // end whether its condition passes or not.
    uint32_t amount = before + (taken_back_ ? 0 : 1) - current_->conditional;
    std::vector<Chained> chain;
    if (!taken_back_ && part_ != Part::kConditional) {
      amount += branch_target_run(pc, word, code, chain);
    }
    if (taken_back_ && part_ != Part::kConditional) {
      amount += conditional_run(pc, code, chain);
    } else if (part_ == Part::kRest && (accesses || writes_cpsr(word))) {
      amount += conditional_run(pc + 4, code, chain);  // the block ends after it
    }
    if (amount > 0 || sum_start_) note_sum(ir, pc, amount, std::move(chain));
  }
  if (taken_back_) return;
  current_->branches = branches;
  if (!accesses) return;
  // A note stands until the next, and find() tells reads from writes, so a
  // site keeps the note before it where no earlier site of its kind in the
  // block has that number; only then is one written. A word load's number
  // also says whether it rotates (site_rotates), so it is always one of
  // its range. Once a kind has used all the numbers it may take, its
  // further sites keep one (they cannot be told from an earlier one either
  // way). In the unconditional rest of a conditional ARM block the note is
  // written all the same: the JIT ends such a block after it, where
  // conditional_run counts on it.
  Block& b = *current_;
  uint16_t& used = load ? b.read_notes : b.write_notes;
  const uint16_t other = load ? b.write_notes : b.read_notes;
  uint16_t allowed = 0xFFFF;
  if (word_load != WordLoad::kNone) {
    allowed = word_load == WordLoad::kPlain ? kPlainNumbers : static_cast<uint16_t>(~kPlainNumbers);
  }
  const auto has = [](uint16_t set, uint32_t n) { return n < kNotes && ((set >> n) & 1) != 0; };
  uint32_t note = b.note;
  bool write = part_ == Part::kRest;
  if (!has(allowed, note) || has(used, note)) {
    const uint16_t unused = allowed & static_cast<uint16_t>(~used);
    if (unused != 0 || !has(allowed, note)) {
      // Prefer a number neither kind has used: the next site of the other kind keeps it.
      const uint16_t free_both = unused & static_cast<uint16_t>(~other);
      const uint16_t choice = free_both != 0 ? free_both : unused != 0 ? unused : allowed;
      note = static_cast<uint32_t>(std::countr_zero(choice));
      write = true;
    }  // else every number it may take is its kind's already: it keeps this one
  }
  if (write) {
    dorn::emu::jit_ir::set_ge_flags(ir, note);
    b.note = note;
  }
  used = static_cast<uint16_t>(used | (1u << note));
  b.sites.push_back({{pc, b.length}, load, static_cast<uint8_t>(note)});
}

void FaultSites::counted(uint64_t ticks) {
  last_ticks_ = static_cast<uint32_t>(ticks);
  if (current_ && !taken_back_) current_->length += last_ticks_;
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
    const Block& k = b->second;
    found =
        Found{e.site, k.length, k.thumb, k.branches, k.adds, k.adds_at <= e.site.pc, k.conditional};
  }
  return found;
}

}  // namespace tarn::emu
