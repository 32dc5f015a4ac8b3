// Capstone handles are opened once (ARM and Thumb, big-endian, with operand
// details) and reused for every report. Capstone knows the later
// architectures too, so every instruction first passes an ARMv5TE gate:
// Thumb is Thumb-1 (16-bit instructions, plus the BL/BLX prefix and suffix
// pair as one), and encodings the core does not have (Thumb-2, ARMv6 media
// and exclusive instructions, MOVW/MOVT, the later unconditional space) show
// as .short/.word, as the core treats them: undefined.
#include "sim/emu/disassembler.h"

#include <capstone.h>
#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

#include "common/byte_order.h"
#include "sim/emu/armv5te_decode.h"

namespace tarn::emu {
namespace {

struct Insn {
  cs_insn* p = nullptr;
  explicit Insn(csh h) : p(cs_malloc(h)) {}
  ~Insn() { cs_free(p, 1); }
};

int reg_index(int cs_reg) {
  if (cs_reg >= ARM_REG_R0 && cs_reg <= ARM_REG_R12) {
    return cs_reg - ARM_REG_R0;
  }
  if (cs_reg == ARM_REG_SP) {
    return 13;
  }
  if (cs_reg == ARM_REG_LR) {
    return 14;
  }
  if (cs_reg == ARM_REG_PC) {
    return 15;
  }
  return -1;
}

uint32_t shifted(uint32_t v, const cs_arm_op& op) {
  unsigned n = op.shift.value & 31;
  switch (op.shift.type) {
    case ARM_SFT_LSL:
      return v << n;
    case ARM_SFT_LSR:
      return op.shift.value >= 32 ? 0 : v >> n;
    case ARM_SFT_ASR:
      return static_cast<uint32_t>(static_cast<int32_t>(v) >> (op.shift.value >= 32 ? 31 : n));
    case ARM_SFT_ROR:
      return n ? (v >> n | v << (32 - n)) : v;
    default:
      return v;
  }
}

// Bytes moved by a single-register transfer, or 0 if the instruction is not one.
unsigned transfer_size(unsigned id, bool write) {
  switch (id) {
    case ARM_INS_SWPB:
      return 1;
    case ARM_INS_STRB:
    case ARM_INS_STRBT:
      return write ? 1 : 0;
    case ARM_INS_LDRB:
    case ARM_INS_LDRBT:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRSBT:
      return write ? 0 : 1;
    case ARM_INS_STRH:
    case ARM_INS_STRHT:
      return write ? 2 : 0;
    case ARM_INS_LDRH:
    case ARM_INS_LDRHT:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRSHT:
      return write ? 0 : 2;
    case ARM_INS_STR:
    case ARM_INS_STRT:
      return write ? 4 : 0;
    case ARM_INS_LDR:
    case ARM_INS_LDRT:
      return write ? 0 : 4;
    case ARM_INS_SWP:
      return 4;
    case ARM_INS_STRD:
      return write ? 8 : 0;
    case ARM_INS_LDRD:
      return write ? 0 : 8;
    default:
      return 0;
  }
}

// The bytes an instruction accesses, as the core issues them: `bytes` from
// `first` in accesses of `unit` bytes each.
struct Range {
  uint32_t first, bytes, unit;
};

std::optional<Range> accessed_range(const cs_insn& insn, bool thumb, bool write,
                                    const RegisterFile& regs) {
  const cs_arm& arm = insn.detail->arm;
  auto value = [&](int cs_reg) -> uint32_t {
    int i = reg_index(cs_reg);
    if (i == 15) {
      return thumb ? (static_cast<uint32_t>(insn.address) + 4) & ~3u
                   : static_cast<uint32_t>(insn.address) + 8;
    }
    return i < 0 ? 0 : regs[i];
  };
  unsigned id = insn.id;
  // Block transfers.
  bool is_store_multiple = id == ARM_INS_STM || id == ARM_INS_STMIB || id == ARM_INS_STMDA ||
                           id == ARM_INS_STMDB || id == ARM_INS_PUSH;
  bool is_load_multiple = id == ARM_INS_LDM || id == ARM_INS_LDMIB || id == ARM_INS_LDMDA ||
                          id == ARM_INS_LDMDB || id == ARM_INS_POP;
  if (is_store_multiple || is_load_multiple) {
    if (is_store_multiple != write) {
      return std::nullopt;
    }
    bool implicit_sp = id == ARM_INS_PUSH || id == ARM_INS_POP;
    uint32_t base = implicit_sp ? regs[13] : value(arm.operands[0].reg);
    uint32_t bytes = 4 * static_cast<uint32_t>(implicit_sp ? arm.op_count : arm.op_count - 1);
    switch (id) {
      case ARM_INS_STMIB:
      case ARM_INS_LDMIB:
        return Range{base + 4, bytes, 4};
      case ARM_INS_STMDA:
      case ARM_INS_LDMDA:
        return Range{base - bytes + 4, bytes, 4};
      case ARM_INS_STMDB:
      case ARM_INS_LDMDB:
      case ARM_INS_PUSH:
        return Range{base - bytes, bytes, 4};
      default:
        return Range{base, bytes, 4};
    }
  }
  unsigned size = transfer_size(id, write);
  if (size == 0) {
    return std::nullopt;
  }
  unsigned unit = size == 8 ? 4 : size;  // a doubleword moves as two words
  for (unsigned k = 0; k < arm.op_count; ++k) {
    const cs_arm_op& op = arm.operands[k];
    if (op.type != ARM_OP_MEM) {
      continue;
    }
    uint32_t base = value(op.mem.base);
    if (k + 1 < arm.op_count) {
      return Range{base, size, unit};  // post-indexed: the base itself
    }
    uint32_t offset = static_cast<uint32_t>(op.mem.disp);
    if (op.mem.index != ARM_REG_INVALID) {
      uint32_t index = shifted(value(op.mem.index), op);
      offset = op.subtracted ? 0u - index : index;
    }
    return Range{base + offset, size, unit};
  }
  return std::nullopt;
}

uint16_t half_at(std::span<const uint8_t> code, size_t at) {
  return static_cast<uint16_t>(code[at] << 8 | code[at + 1]);
}

// Bytes of the ARMv5TE instruction at the start of code (2 or 4), or 0 when
// there is none there.
size_t v5te_size(std::span<const uint8_t> code, bool thumb) {
  if (thumb) {
    if (code.size() < 2) return 0;
    const uint16_t h = half_at(code, 0);
    const unsigned top5 = h >> 11;
    if (top5 == 0x1E) {  // BL/BLX prefix: one instruction with its suffix
      if (code.size() < 4) return 0;
      const uint16_t next = half_at(code, 2);
      const unsigned suffix = next >> 11;
      return suffix == 0x1F || (suffix == 0x1D && !(next & 1)) ? 4 : 0;
    }
    if (top5 == 0x1D || top5 == 0x1F) return 0;  // a suffix without its prefix
    if ((h >> 8) >= 0xB0 && (h >> 8) <= 0xBF) {
      // Miscellaneous: only SP adjust, PUSH, POP and BKPT exist before ARMv6
      // (no CBZ, IT, REV, extends, CPS, SETEND).
      const unsigned op = (h >> 8) & 0xF;
      return op == 0x0 || op == 0x4 || op == 0x5 || op == 0xC || op == 0xD || op == 0xE ? 2 : 0;
    }
    return 2;
  }
  if (code.size() < 4) return 0;
  const uint32_t w = static_cast<uint32_t>(code[0]) << 24 | code[1] << 16 | code[2] << 8 | code[3];
  if (w >> 28 == 0xF) {
    // Unconditional: BLX (immediate), PLD and the coprocessor forms only.
    const bool blx = (w & 0x0E000000) == 0x0A000000;
    const bool pld = (w & 0x0D70F000) == 0x0550F000;
    const bool coprocessor = (w & 0x0E000000) == 0x0C000000 || (w & 0x0F000000) == 0x0E000000;
    return blx || pld || coprocessor ? 4 : 0;
  }
  // The media space (and the kernel traps), but for the encoding that is
  // undefined on every core, which Capstone names udf.
  if ((w & 0x0E000010) == 0x06000010 && (w & 0x0FF000F0) != 0x07F000F0) return 0;
  if ((w & 0x0FB00000) == 0x03000000) return 0;  // MOVW, MOVT
  if ((w & 0x0F8000F0) == 0x01800090) return 0;  // LDREX, STREX and their forms
  return 4;
}

// Decodes the instruction at the start of code if ARMv5TE has one there.
// What instruction i leaves in the registers it writes, where a constant
// (see find_access).
void track_constants(csh h, const cs_insn& i, bool conditional,
                     std::array<std::optional<uint32_t>, 16>& known) {
  const cs_arm& arm = i.detail->arm;
  std::optional<uint32_t> value;
  if (!conditional && arm.op_count >= 2 && arm.operands[0].type == ARM_OP_REG &&
      arm.operands[0].shift.type == ARM_SFT_INVALID) {
    const cs_arm_op& last = arm.operands[arm.op_count - 1];
    bool plain_imm = last.type == ARM_OP_IMM && last.shift.type == ARM_SFT_INVALID;
    if ((i.id == ARM_INS_MOV || i.id == ARM_INS_MVN) && arm.op_count == 2 && plain_imm) {
      value =
          i.id == ARM_INS_MOV ? static_cast<uint32_t>(last.imm) : ~static_cast<uint32_t>(last.imm);
    } else if ((i.id == ARM_INS_ADD || i.id == ARM_INS_SUB || i.id == ARM_INS_LSL) && plain_imm &&
               arm.operands[arm.op_count - 2].type == ARM_OP_REG && arm.op_count <= 3) {
      // Rd, Rn, #imm, or Thumb's Rd, #imm (Rd is Rn)
      int src = reg_index(arm.operands[arm.op_count - 2].reg);
      if (src >= 0 && src < 15 && known[static_cast<size_t>(src)]) {
        uint32_t n = *known[static_cast<size_t>(src)], imm = static_cast<uint32_t>(last.imm);
        value = i.id == ARM_INS_ADD   ? n + imm
                : i.id == ARM_INS_SUB ? n - imm
                : imm < 32            ? n << imm
                                      : 0;
      }
    }
  }
  cs_regs read, written;
  uint8_t n_read = 0, n_written = 0;
  if (cs_regs_access(h, &i, read, &n_read, written, &n_written) != CS_ERR_OK) {
    known = {};
    return;
  }
  for (uint8_t k = 0; k < n_written; ++k) {
    int r = reg_index(written[k]);
    if (r >= 0 && r < 16) known[static_cast<size_t>(r)].reset();
  }
  if (value) known[static_cast<size_t>(reg_index(arm.operands[0].reg))] = value;
}

bool decode_v5te(csh h, std::span<const uint8_t> code, uint32_t addr, bool thumb, cs_insn* insn) {
  const size_t size = v5te_size(code, thumb);
  if (size == 0) return false;
  const uint8_t* p = code.data();
  size_t left = size;
  uint64_t a = addr;
  return cs_disasm_iter(h, &p, &left, &a, insn) && insn->size == size;
}

bool ends_block(const cs_insn& insn) {
  for (unsigned g = 0; g < insn.detail->groups_count; ++g) {
    uint8_t group = insn.detail->groups[g];
    if (group == CS_GRP_JUMP || group == CS_GRP_CALL || group == CS_GRP_RET ||
        group == CS_GRP_INT) {
      return true;
    }
  }
  return false;
}

}  // namespace

Disassembler::Disassembler() {
  csh h;
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_ARM | CS_MODE_BIG_ENDIAN), &h) ==
      CS_ERR_OK) {
    cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
    arm_ = h;
  }
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_BIG_ENDIAN), &h) ==
      CS_ERR_OK) {
    cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
    thumb_ = h;
  }
}

Disassembler::~Disassembler() {
  csh h = arm_;
  if (h) {
    cs_close(&h);
  }
  h = thumb_;
  if (h) {
    cs_close(&h);
  }
}

std::string Disassembler::text(std::span<const uint8_t> code, uint32_t addr, bool thumb) const {
  csh h = thumb ? thumb_ : arm_;
  if (h) {
    Insn insn(h);
    if (insn.p && decode_v5te(h, code, addr, thumb, insn.p)) {
      return insn.p->op_str[0] ? fmt::format("{} {}", insn.p->mnemonic, insn.p->op_str)
                               : std::string(insn.p->mnemonic);
    }
  }
  if (!thumb && code.size() >= 4) {
    return fmt::format(".word 0x{:08X}", load_be32(code.data()));
  }
  if (thumb && code.size() >= 2) {
    return fmt::format(".short 0x{:04X}", load_be16(code.data()));
  }
  return "(unreadable)";
}

std::optional<AccessSite> Disassembler::find_access(std::span<const uint8_t> code, uint32_t addr,
                                                    bool thumb, uint32_t target, unsigned size,
                                                    bool write, const RegisterFile& regs,
                                                    std::optional<AccessHint> hint) const {
  csh h = thumb ? thumb_ : arm_;
  if (!h) {
    return std::nullopt;
  }
  Insn insn(h);
  if (!insn.p) {
    return std::nullopt;
  }
  struct Step {
    AccessSite site;
    bool matches = false;   // its access range holds target
    unsigned accesses = 0;  // loads and stores it makes
    bool conditional = false;
    bool fails_now = false;  // its condition fails on the flags at the access
    bool skipped = false;    // fails_now, and no flags were set since it ran
    bool sets_flags = false;
  };
  std::vector<Step> steps;
  // Registers the code before an instruction set to a constant (a move or
  // an add or subtract of one to a known register): their values there,
  // where regs may hold later ones. The others are taken from regs.
  std::array<std::optional<uint32_t>, 16> known{};
  const size_t unit = thumb ? 2 : 4;
  for (size_t at = 0; at + unit <= code.size();) {
    if (!decode_v5te(h, code.subspan(at), addr + static_cast<uint32_t>(at), thumb, insn.p)) {
      break;  // undefined on the core: the block cannot go past it
    }
    const cs_insn& i = *insn.p;
    Step step;
    step.site.pc = static_cast<uint32_t>(i.address);
    RegisterFile here = regs;
    if (hint) {
      for (size_t r = 0; r < 15; ++r) here[r] = known[r].value_or(regs[r]);
    }
    for (bool w : {false, true}) {
      if (auto r = accessed_range(i, thumb, w, here)) step.accesses += r->bytes / r->unit;
    }
    if (auto range = accessed_range(i, thumb, write, here)) {
      uint32_t off = target - range->first;
      step.matches = range->unit == size && off < range->bytes && off % range->unit == 0;
    }
    if (step.matches) {
      step.site.text =
          i.op_str[0] ? fmt::format("{} {}", i.mnemonic, i.op_str) : std::string(i.mnemonic);
    }
    const cs_arm& arm = i.detail->arm;
    step.conditional = arm.cc != ARM_CC_AL && arm.cc != ARM_CC_INVALID;
    if (step.conditional && hint && !thumb) {
      step.fails_now = !arm_condition_passed(load_be32(code.data() + at), hint->cpsr);
      step.skipped = step.fails_now;
    }
    step.sets_flags = arm.update_flags || i.id == ARM_INS_CMP || i.id == ARM_INS_CMN ||
                      i.id == ARM_INS_TST || i.id == ARM_INS_TEQ || i.id == ARM_INS_MSR;
    if (hint) track_constants(h, i, step.conditional, known);
    at += i.size;
    steps.push_back(std::move(step));
    if (ends_block(i)) {
      break;
    }
  }
  // The instruction making the access has today's flags: one whose
  // condition fails on them is not it. An earlier instruction's condition is
  // judged on today's flags only where nothing from it up to the candidate
  // sets them (an instruction after the candidate has not run yet), so each
  // candidate counts the accesses before it with its own view of which
  // earlier conditional instructions were skipped.
  std::optional<AccessSite> first;
  for (size_t j = 0; j < steps.size(); ++j) {
    Step& s = steps[j];
    if (!s.matches || s.fails_now) continue;
    unsigned fewest = 0, most = 0;  // accesses of the instructions before
    bool flags_set = false;         // by an instruction from i up to j
    for (size_t i = j; i-- > 0;) {
      const Step& e = steps[i];
      flags_set |= e.sets_flags;
      const bool skipped = e.skipped && !flags_set;
      const unsigned accesses = skipped ? 0 : e.accesses;
      fewest += e.conditional && !skipped ? 0 : accesses;
      most += accesses;
    }
    if (!hint || (hint->order >= fewest && hint->order < most + s.accesses)) {
      return std::move(s.site);
    }
    if (!first) first = std::move(s.site);
  }
  return first;
}

}  // namespace tarn::emu
