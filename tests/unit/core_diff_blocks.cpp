// The generator works in items: one instruction under test with the
// instructions that set up its registers. A block is a list of items and the
// terminator; a forward branch is an item whose target is the start of a
// later item, patched once the items are laid out.
#include "tests/unit/core_diff_blocks.h"

#include <algorithm>
#include <random>
#include <span>

#include "common/byte_order.h"
#include "sim/emu/armv5te_decode.h"

namespace tarn::emu::testing {
namespace {

constexpr uint32_t kUserMode = 0x10;
constexpr uint32_t kThumbState = 1u << 5;
constexpr unsigned kSp = 13, kLr = 14, kPc = 15;

struct Item {
  std::vector<Encoding> code;
  // A branch: the last encoding is patched to reach the start of item
  // (this + 1 + skip), or the terminator.
  int skip = -1;
  enum Branch { kArmB, kThumbCond, kThumbB, kThumbBl } branch = kArmB;
};

class Generator {
 public:
  Generator(uint64_t seed, uint64_t index, const BlockOptions& options)
      : rng_(mix(seed, index)), options_(options) {}

  Block make(uint64_t seed, uint64_t index);

  using Make = void (Generator::*)(Item&);
  struct Family {
    const char* name;
    Make make;
  };
  static const Family kArm[];
  static const Family kThumb[];

 private:
  static uint64_t mix(uint64_t seed, uint64_t index) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * (index + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(rng_() % n); }
  bool coin() { return rng_() & 1; }
  bool one_in(uint32_t n) { return below(n) == 0; }
  bool on(const std::string& family) const { return !options_.disabled.count(family); }
  uint32_t value();  // a register value, edge values likely

  // Registers: ARM destinations are r0-r12 and lr (sp stays the stack, pc
  // never a destination here); Thumb low registers r0-r7.
  unsigned arm_reg() {
    unsigned r = below(14);
    return r == kSp ? kLr : r;
  }
  unsigned arm_reg_except(std::initializer_list<unsigned> avoid) {
    for (;;) {
      unsigned r = arm_reg();
      if (std::find(avoid.begin(), avoid.end(), r) == avoid.end()) return r;
    }
  }
  unsigned low_reg() { return below(8); }
  unsigned low_reg_except(std::initializer_list<unsigned> avoid) {
    for (;;) {
      unsigned r = low_reg();
      if (std::find(avoid.begin(), avoid.end(), r) == avoid.end()) return r;
    }
  }
  uint32_t cond() { return below(15) << 28; }  // every condition, AL included

  // Base register setup: r = kScratchMiddle + delta, with the address
  // (delta + offset) congruent to residue modulo 8.
  int32_t delta_for(int32_t offset, uint32_t residue);
  void arm_base(Item& it, unsigned r, int32_t delta);
  void thumb_base(Item& it, unsigned r, int32_t delta);
  // The residue of an access of `size` bytes: aligned, or with the
  // unaligned family on, sometimes not (words only).
  uint32_t residue(unsigned size, const char* unaligned_family);

  void add_item(std::vector<Item>& items, std::span<const Family> families);

  // ARM families.
  void arm_data_processing(Item& it);
  void arm_register_shift(Item& it);
  void arm_multiply(Item& it);
  void arm_dsp(Item& it);
  void arm_saturating(Item& it);
  void arm_msr(Item& it, bool control);
  void arm_flags(Item& it) { arm_msr(it, false); }
  void arm_msr_control(Item& it) { arm_msr(it, true); }
  void arm_clz(Item& it);
  void arm_mrs(Item& it);
  void arm_load_store(Item& it, bool user);
  void arm_word_byte(Item& it) { arm_load_store(it, false); }
  void arm_user_transfer(Item& it) { arm_load_store(it, true); }
  void arm_halfword(Item& it);
  void arm_doubleword(Item& it);
  void arm_swap(Item& it);
  void arm_multiple(Item& it);
  void arm_push_pop(Item& it);
  void arm_literal(Item& it);
  void arm_branch(Item& it);

  // Thumb families.
  void thumb_shift_add_sub(Item& it);
  void thumb_alu(Item& it);
  void thumb_high_register(Item& it);
  void thumb_load_store(Item& it, bool halfword);
  void thumb_word_byte(Item& it) { thumb_load_store(it, false); }
  void thumb_halfword(Item& it) { thumb_load_store(it, true); }
  void thumb_sp_relative(Item& it);
  void thumb_literal(Item& it);
  void thumb_address(Item& it);
  void thumb_multiple(Item& it);
  void thumb_push_pop(Item& it);
  void thumb_branch(Item& it);
  void thumb_bl_pair(Item& it);

  static void arm(Item& it, uint32_t word) { it.code.push_back({word, 4}); }
  static void thumb(Item& it, uint32_t hw) { it.code.push_back({hw & 0xFFFF, 2}); }

  std::mt19937_64 rng_;
  const BlockOptions& options_;
};

uint32_t Generator::value() {
  static constexpr uint32_t kEdges[] = {0,          1,          2,          31,         32,
                                        33,         0x7F,       0x80,       0xFF,       0x7FFF,
                                        0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                        0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFF8000, 0x00008000};
  switch (below(4)) {
    case 0:
      return kEdges[below(std::size(kEdges))];
    case 1:
      return below(256);
    default:
      return uint32_t(rng_());
  }
}

int32_t Generator::delta_for(int32_t offset, uint32_t residue) {
  int32_t delta = int32_t(below(481)) - 240;
  int32_t r = ((int32_t(residue) - delta - offset) % 8 + 8) % 8;
  return delta + r;
}

void Generator::arm_base(Item& it, unsigned r, int32_t delta) {
  arm(it, 0xE3A00203 | r << 12);  // mov r, #0x30000000
  if (delta > 0) arm(it, 0xE2800000 | r << 16 | r << 12 | uint32_t(delta));
  if (delta < 0) arm(it, 0xE2400000 | r << 16 | r << 12 | uint32_t(-delta));
}

void Generator::thumb_base(Item& it, unsigned r, int32_t delta) {
  thumb(it, 0x2030 | r << 8);                                    // movs r, #0x30
  thumb(it, 0x0600 | r << 3 | r);                                // lsls r, r, #24
  if (delta > 0) thumb(it, 0x3000 | r << 8 | uint32_t(delta));   // adds r, #delta
  if (delta < 0) thumb(it, 0x3800 | r << 8 | uint32_t(-delta));  // subs r, #-delta
}

uint32_t Generator::residue(unsigned size, const char* unaligned_family) {
  if (size == 4 && *unaligned_family && on(unaligned_family) && one_in(3)) return 1 + below(3);
  return size == 8 ? 0 : (below(8) & ~(size - 1)) % 8;
}

// ARM families.

void Generator::arm_data_processing(Item& it) {
  uint32_t op = below(16);
  bool test = op >= 8 && op <= 11;  // TST, TEQ, CMP, CMN: S set, no destination
  bool move = op == 13 || op == 15;
  uint32_t s = test || coin() ? 1 : 0;
  uint32_t rd = test ? 0 : arm_reg();
  uint32_t rn = move ? 0 : (one_in(8) ? kPc : below(16));
  uint32_t operand;
  if (coin()) {
    operand = 1u << 25 | below(16) << 8 | below(256);  // rotated immediate
  } else {
    // Register shifted by an immediate: LSR/ASR #0 mean #32, ROR #0 is RRX.
    uint32_t rm = one_in(8) ? kPc : below(16);
    operand = below(32) << 7 | below(4) << 5 | rm;
  }
  arm(it, cond() | op << 21 | s << 20 | rn << 16 | rd << 12 | operand);
}

void Generator::arm_register_shift(Item& it) {
  uint32_t op = below(16);
  bool test = op >= 8 && op <= 11;
  bool move = op == 13 || op == 15;
  uint32_t s = test || coin() ? 1 : 0;
  uint32_t rd = test ? 0 : arm_reg();
  uint32_t rn = move ? 0 : arm_reg();
  uint32_t rm = arm_reg();
  uint32_t rs = arm_reg();
  if (coin()) {
    // Amounts at the edges: 0, 1-31, 32, above 32, and a low byte of 255.
    static constexpr uint32_t kAmounts[] = {0, 1, 4, 31, 32, 33, 63, 64, 100, 255};
    arm(it, 0xE3A00000 | rs << 12 | kAmounts[below(std::size(kAmounts))]);
  }
  arm(it,
      cond() | op << 21 | s << 20 | rn << 16 | rd << 12 | rs << 8 | below(4) << 5 | 1u << 4 | rm);
}

void Generator::arm_multiply(Item& it) {
  uint32_t s = coin() ? 1 : 0;
  if (coin()) {  // MUL, MLA (Rd != Rm before ARMv6)
    uint32_t a = coin() ? 1 : 0;
    uint32_t rd = arm_reg();
    uint32_t rm = arm_reg_except({rd});
    uint32_t rn = a ? arm_reg() : 0;
    arm(it, cond() | a << 21 | s << 20 | rd << 16 | rn << 12 | arm_reg() << 8 | 0x90 | rm);
  } else {  // UMULL, UMLAL, SMULL, SMLAL: RdHi, RdLo and Rm distinct
    uint32_t hi = arm_reg();
    uint32_t lo = arm_reg_except({hi});
    uint32_t rm = arm_reg_except({hi, lo});
    arm(it,
        cond() | 0x00800090 | below(4) << 21 | s << 20 | hi << 16 | lo << 12 | arm_reg() << 8 | rm);
  }
}

void Generator::arm_dsp(Item& it) {
  uint32_t rd = arm_reg(), rn = arm_reg(), rs = arm_reg(), rm = arm_reg();
  uint32_t y = coin() ? 1 : 0, x = coin() ? 1 : 0;
  switch (below(5)) {
    case 0:  // SMLAxy
      arm(it, cond() | 0x01000080 | rd << 16 | rn << 12 | rs << 8 | y << 6 | x << 5 | rm);
      break;
    case 1:  // SMLAWy
      arm(it, cond() | 0x01200080 | rd << 16 | rn << 12 | rs << 8 | y << 6 | rm);
      break;
    case 2:  // SMULWy
      arm(it, cond() | 0x012000A0 | rd << 16 | rs << 8 | y << 6 | rm);
      break;
    case 3: {  // SMLALxy: RdHi != RdLo
      uint32_t lo = arm_reg_except({rd});
      arm(it, cond() | 0x01400080 | rd << 16 | lo << 12 | rs << 8 | y << 6 | x << 5 | rm);
      break;
    }
    default:  // SMULxy
      arm(it, cond() | 0x01600080 | rd << 16 | rs << 8 | y << 6 | x << 5 | rm);
      break;
  }
}

void Generator::arm_saturating(Item& it) {
  // QADD, QSUB, QDADD, QDSUB: Rd = sat(Rm op Rn), Q set on saturation.
  arm(it, cond() | 0x01000050 | below(4) << 21 | arm_reg() << 16 | arm_reg() << 12 | arm_reg());
}

void Generator::arm_msr(Item& it, bool control) {
  // Masks: the flags field alone, or (control) any other non-empty mask,
  // of which User mode writes only the flags.
  uint32_t mask = control ? 1 + below(15) : 8;
  if (control && mask == 8) mask = 9;
  switch (below(2)) {
    case 0:  // MSR CPSR_<mask>, #imm
      arm(it, cond() | 0x0320F000 | mask << 16 | below(16) << 8 | below(256));
      break;
    default:  // MSR CPSR_<mask>, Rm
      arm(it, cond() | 0x0120F000 | mask << 16 | arm_reg());
      break;
  }
}

void Generator::arm_mrs(Item& it) { arm(it, cond() | 0x010F0000 | arm_reg() << 12); }

void Generator::arm_clz(Item& it) { arm(it, cond() | 0x016F0F10 | arm_reg() << 12 | arm_reg()); }

void Generator::arm_load_store(Item& it, bool user) {
  uint32_t load = coin() ? 1 : 0, byte = coin() ? 1 : 0, up = coin() ? 1 : 0;
  // Offset, pre-indexed with writeback, post-indexed; or the T forms
  // (post-indexed, W set: an unprivileged access, the same in User mode).
  uint32_t p = 1, w = 0;
  if (user) {
    p = 0;
    w = 1;
  } else if (uint32_t mode = below(3); mode == 1) {
    w = 1;
  } else if (mode == 2) {
    p = 0;
  }
  bool writeback = !p || w;
  uint32_t rd = arm_reg();
  uint32_t rn = writeback ? arm_reg_except({rd}) : arm_reg();
  int32_t offset;
  uint32_t operand;
  unsigned index = 16;
  uint32_t index_value = 0;
  if (coin()) {
    uint32_t imm = below(0xE01);
    operand = imm;
    offset = int32_t(imm);
  } else {
    // Scaled register offset: LSL #0-3, LSR or ASR #1-32 of a small index.
    index = arm_reg_except({rn, rd});
    index_value = below(256);
    uint32_t type = below(3);
    uint32_t amount = type == 0 ? below(4) : 1 + below(32);
    uint32_t scaled =
        type == 0 ? index_value << amount : (amount == 32 ? 0 : index_value >> amount);
    operand = 1u << 25 | (amount & 31) << 7 | type << 5 | index;
    offset = int32_t(scaled);
  }
  if (!up) offset = -offset;
  uint32_t res = residue(byte ? 1 : 4, "arm.unaligned_word");
  arm_base(it, rn, delta_for(p ? offset : 0, res));
  if (index < 16) arm(it, 0xE3A00000 | index << 12 | index_value);
  arm(it, cond() | 0x04000000 | operand | p << 24 | up << 23 | byte << 22 | w << 21 | load << 20 |
              rn << 16 | rd << 12);
}

void Generator::arm_halfword(Item& it) {
  // STRH, LDRH, LDRSB, LDRSH (L, S, H): offset, pre-indexed with writeback,
  // post-indexed.
  static constexpr uint32_t kForms[][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 3}};
  const auto& form = kForms[below(4)];
  uint32_t load = form[0], sh = form[1];
  uint32_t p = 1, w = 0;
  if (uint32_t mode = below(3); mode == 1) {
    w = 1;
  } else if (mode == 2) {
    p = 0;
  }
  uint32_t up = coin() ? 1 : 0, imm_form = coin() ? 1 : 0;
  bool writeback = !p || w;
  if (!load && p && !up && imm_form && !w && !on("arm.strh_negative_offset")) up = 1;
  uint32_t rd = arm_reg();
  uint32_t rn = writeback ? arm_reg_except({rd}) : arm_reg();
  int32_t offset;
  uint32_t low;
  unsigned index = 16;
  uint32_t imm = below(256);
  if (imm_form) {
    low = (imm >> 4) << 8 | (imm & 15);
    offset = int32_t(imm);
  } else {
    index = arm_reg_except({rn, rd});
    low = index;
    offset = int32_t(imm);
  }
  if (!up) offset = -offset;
  uint32_t res = residue(sh == 2 ? 1 : 2, "");
  arm_base(it, rn, delta_for(p ? offset : 0, res));
  if (index < 16) arm(it, 0xE3A00000 | index << 12 | imm);
  arm(it, cond() | p << 24 | up << 23 | imm_form << 22 | w << 21 | load << 20 | rn << 16 |
              rd << 12 | 0x90 | sh << 5 | low);
}

void Generator::arm_doubleword(Item& it) {
  // LDRD (S H = 10), STRD (11): Rd even and not lr, a doubleword-aligned
  // address, and the base (if written back) and index apart from the pair.
  uint32_t sh = coin() ? 2 : 3;
  uint32_t p = 1, w = 0;
  if (uint32_t mode = below(3); mode == 1) {
    w = 1;
  } else if (mode == 2) {
    p = 0;
  }
  uint32_t up = coin() ? 1 : 0, imm_form = coin() ? 1 : 0;
  uint32_t rd = 2 * below(6);
  uint32_t rn = arm_reg_except({rd, rd + 1});
  uint32_t imm = below(256);
  int32_t offset = int32_t(imm);
  uint32_t low;
  unsigned index = 16;
  if (imm_form) {
    low = (imm >> 4) << 8 | (imm & 15);
  } else {
    index = arm_reg_except({rn, rd, rd + 1});
    low = index;
  }
  if (!up) offset = -offset;
  arm_base(it, rn, delta_for(p ? offset : 0, 0));
  if (index < 16) arm(it, 0xE3A00000 | index << 12 | imm);
  arm(it, cond() | p << 24 | up << 23 | imm_form << 22 | w << 21 | rn << 16 | rd << 12 | 0x90 |
              sh << 5 | low);
}

void Generator::arm_swap(Item& it) {
  // SWP, SWPB: the base apart from both data registers; SWP word-aligned.
  uint32_t byte = coin() ? 1 : 0;
  uint32_t rn = arm_reg();
  uint32_t rd = arm_reg_except({rn}), rm = arm_reg_except({rn});
  arm_base(it, rn, delta_for(0, residue(byte ? 1 : 4, "")));
  arm(it, cond() | 0x01000090 | byte << 22 | rn << 16 | rd << 12 | rm);
}

uint32_t register_list(uint32_t bits, unsigned avoid) {
  bits &= 0xFFFF & ~(1u << kSp | 1u << kPc);
  if (avoid < 16) bits &= ~(1u << avoid);
  return bits;
}

void Generator::arm_multiple(Item& it) {
  // LDM/STM IA, IB, DA, DB, with or without writeback (then the base is not
  // in the list); neither sp nor pc in the list.
  uint32_t pu = below(4), load = coin() ? 1 : 0, w = coin() ? 1 : 0;
  uint32_t rn = arm_reg();
  uint32_t list = 0;
  while (!list) list = register_list(uint32_t(rng_()) & uint32_t(rng_()), w ? rn : 16);
  uint32_t res = on("arm.unaligned_multiple") && one_in(3) ? 1 + below(3) : 0;
  arm_base(it, rn, delta_for(0, res));
  arm(it, cond() | 0x08000000 | pu << 23 | w << 21 | load << 20 | rn << 16 | list);
}

void Generator::arm_push_pop(Item& it) {
  uint32_t list = 0;
  while (!list) list = register_list(uint32_t(rng_()) & uint32_t(rng_()), 16);
  arm(it, cond() | (coin() ? 0x092D0000 : 0x08BD0000) | list);  // stmdb sp!; ldmia sp!
}

void Generator::arm_literal(Item& it) {
  // LDR Rd, [pc, #imm]: the code area past the instruction.
  arm(it, cond() | 0x059F0000 | arm_reg() << 12 | 4 * below(0x100));
}

void Generator::arm_branch(Item& it) {
  it.skip = int(below(4));
  it.branch = Item::kArmB;
  arm(it, cond() | 0x0A000000 | (coin() ? 1u << 24 : 0));  // B or BL
}

// Thumb families.

void Generator::thumb_shift_add_sub(Item& it) {
  switch (below(3)) {
    case 0:  // LSL, LSR, ASR #imm5
      thumb(it, below(3) << 11 | below(32) << 6 | low_reg() << 3 | low_reg());
      break;
    case 1:  // ADD, SUB register or imm3
      thumb(it, 0x1800 | below(4) << 9 | low_reg() << 6 | low_reg() << 3 | low_reg());
      break;
    default:  // MOV, CMP, ADD, SUB #imm8
      thumb(it, 0x2000 | below(4) << 11 | low_reg() << 8 | below(256));
      break;
  }
}

void Generator::thumb_alu(Item& it) {
  uint32_t op = below(16);
  uint32_t rd = low_reg();
  uint32_t rm = op == 13 ? low_reg_except({rd}) : low_reg();  // MUL: Rd != Rm
  if (op >= 2 && op <= 4 && coin()) {  // a shift by a register: amounts to 32 and past it
    static constexpr uint32_t kAmounts[] = {0, 1, 31, 32, 33, 255};
    thumb(it, 0x2000 | rm << 8 | kAmounts[below(std::size(kAmounts))]);
  }
  thumb(it, 0x4000 | op << 6 | rm << 3 | rd);
}

void Generator::thumb_high_register(Item& it) {
  // ADD, CMP, MOV with at least one high register; a destination is never
  // sp or pc, a CMP operand never pc.
  uint32_t op = below(3);
  for (;;) {
    uint32_t rd = below(15);
    uint32_t rm = below(op == 1 ? 15 : 16);
    if (rd == kSp || (rd < 8 && rm < 8)) continue;
    thumb(it, 0x4400 | op << 8 | (rd >> 3) << 7 | rm << 3 | (rd & 7));
    return;
  }
}

void Generator::thumb_load_store(Item& it, bool halfword) {
  // Register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH; immediate
  // offset: word (imm5 x 4), byte, halfword (imm5 x 2).
  static constexpr unsigned kRegSizes[] = {4, 2, 1, 1, 4, 2, 1, 2};
  uint32_t rn = low_reg(), rd = low_reg();
  if (coin()) {
    uint32_t opc;
    do opc = below(8);
    while ((kRegSizes[opc] == 2 || opc == 3) != halfword);
    uint32_t rm = low_reg_except({rn});
    uint32_t v = below(256);
    thumb_base(it, rn, delta_for(int32_t(v), residue(kRegSizes[opc], "thumb.unaligned_word")));
    thumb(it, 0x2000 | rm << 8 | v);
    thumb(it, 0x5000 | opc << 9 | rm << 6 | rn << 3 | rd);
    return;
  }
  uint32_t load = coin() ? 1 : 0, imm = below(32);
  if (halfword) {
    thumb_base(it, rn, delta_for(int32_t(2 * imm), residue(2, "")));
    thumb(it, 0x8000 | load << 11 | imm << 6 | rn << 3 | rd);
  } else if (coin()) {
    thumb_base(it, rn, delta_for(int32_t(imm), 0));
    thumb(it, 0x7000 | load << 11 | imm << 6 | rn << 3 | rd);
  } else {
    thumb_base(it, rn, delta_for(int32_t(4 * imm), residue(4, "thumb.unaligned_word")));
    thumb(it, 0x6000 | load << 11 | imm << 6 | rn << 3 | rd);
  }
}

void Generator::thumb_sp_relative(Item& it) {
  thumb(it, 0x9000 | (coin() ? 1u << 11 : 0) | low_reg() << 8 | below(256));
}

void Generator::thumb_literal(Item& it) { thumb(it, 0x4800 | low_reg() << 8 | below(256)); }

void Generator::thumb_address(Item& it) {
  switch (below(3)) {
    case 0:  // ADD Rd, pc, #imm8 x 4
      thumb(it, 0xA000 | low_reg() << 8 | below(256));
      break;
    case 1:  // ADD Rd, sp, #imm8 x 4
      thumb(it, 0xA800 | low_reg() << 8 | below(256));
      break;
    default:  // ADD/SUB sp, #imm7 x 4, kept small so the stack stays in the scratch area
      thumb(it, 0xB000 | (coin() ? 0x80 : 0) | below(17));
      break;
  }
}

void Generator::thumb_multiple(Item& it) {
  // LDMIA/STMIA Rn!: Rn not in the list.
  uint32_t load = coin() ? 1 : 0;
  uint32_t rn = low_reg();
  uint32_t list = 0;
  while (!list) list = uint32_t(rng_()) & 0xFF & ~(1u << rn);
  uint32_t res = on("thumb.unaligned_multiple") && one_in(3) ? 1 + below(3) : 0;
  thumb_base(it, rn, delta_for(0, res));
  thumb(it, 0xC000 | load << 11 | rn << 8 | list);
}

void Generator::thumb_push_pop(Item& it) {
  // PUSH {list, lr?}, POP {list} (no pc: it would leave the block).
  bool push = coin();
  uint32_t r = push && coin() ? 1 : 0;
  uint32_t list = 0;
  while (!list && !r) list = uint32_t(rng_()) & 0xFF;
  thumb(it, (push ? 0xB400 : 0xBC00) | r << 8 | list);
}

void Generator::thumb_branch(Item& it) {
  it.skip = int(below(4));
  if (coin()) {
    it.branch = Item::kThumbCond;
    thumb(it, 0xD000 | below(14) << 8);
  } else {
    it.branch = Item::kThumbB;
    thumb(it, 0xE000);
  }
}

void Generator::thumb_bl_pair(Item& it) {
  it.skip = int(below(4));
  it.branch = Item::kThumbBl;
  it.code.push_back({0xF000F800, 4});
}

void Generator::add_item(std::vector<Item>& items, std::span<const Family> families) {
  std::vector<Make> enabled;
  for (const Family& f : families) {
    if (on(f.name)) enabled.push_back(f.make);
  }
  if (enabled.empty()) return;
  Item it;
  (this->*enabled[below(uint32_t(enabled.size()))])(it);
  items.push_back(std::move(it));
}

const Generator::Family Generator::kArm[] = {
    {"arm.data_processing", &Generator::arm_data_processing},
    {"arm.register_shift", &Generator::arm_register_shift},
    {"arm.multiply", &Generator::arm_multiply},
    {"arm.dsp", &Generator::arm_dsp},
    {"arm.saturating", &Generator::arm_saturating},
    {"arm.clz", &Generator::arm_clz},
    {"arm.status", &Generator::arm_flags},
    {"arm.mrs", &Generator::arm_mrs},
    {"arm.msr_control", &Generator::arm_msr_control},
    {"arm.load_store", &Generator::arm_word_byte},
    {"arm.user_transfer", &Generator::arm_user_transfer},
    {"arm.halfword", &Generator::arm_halfword},
    {"arm.doubleword", &Generator::arm_doubleword},
    {"arm.swap", &Generator::arm_swap},
    {"arm.multiple", &Generator::arm_multiple},
    {"arm.push_pop", &Generator::arm_push_pop},
    {"arm.literal", &Generator::arm_literal},
    {"arm.branch", &Generator::arm_branch},
};

const Generator::Family Generator::kThumb[] = {
    {"thumb.shift_add_sub", &Generator::thumb_shift_add_sub},
    {"thumb.alu", &Generator::thumb_alu},
    {"thumb.high_register", &Generator::thumb_high_register},
    {"thumb.load_store", &Generator::thumb_word_byte},
    {"thumb.halfword", &Generator::thumb_halfword},
    {"thumb.sp_relative", &Generator::thumb_sp_relative},
    {"thumb.literal", &Generator::thumb_literal},
    {"thumb.address", &Generator::thumb_address},
    {"thumb.multiple", &Generator::thumb_multiple},
    {"thumb.push_pop", &Generator::thumb_push_pop},
    {"thumb.branch", &Generator::thumb_branch},
    {"thumb.bl_pair", &Generator::thumb_bl_pair},
};

Block Generator::make(uint64_t seed, uint64_t index) {
  Block b;
  b.seed = seed;
  b.index = index;
  b.thumb = options_.thumb;

  // The starting state: User mode, random NZCV and Q, sp in the middle of
  // the scratch area, the scratch area random.
  for (unsigned r = 0; r < 15; ++r) b.regs[r] = value();
  b.regs[kSp] = kScratchMiddle;
  b.regs[kPc] = kDiffCode;
  b.cpsr = (uint32_t(rng_()) & 0xF8000000) | kUserMode | (b.thumb ? kThumbState : 0);
  b.scratch.resize(kScratch.size);
  for (auto& byte : b.scratch) byte = uint8_t(rng_());

  std::vector<Item> items;
  unsigned n = 4 + below(13);
  for (unsigned i = 0; i < n; ++i) {
    add_item(items, b.thumb ? std::span<const Family>(kThumb) : std::span<const Family>(kArm));
  }

  // Lay out, then aim each branch at the start of its target item.
  std::vector<uint32_t> starts;
  uint32_t at = kDiffCode;
  for (const Item& it : items) {
    starts.push_back(at);
    for (const Encoding& e : it.code) at += e.bytes;
  }
  starts.push_back(at);  // the terminator
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.skip < 0) continue;
    size_t target_item = std::min(i + 1 + size_t(it.skip), items.size());
    Encoding& e = it.code.back();
    uint32_t pc = starts[i + 1] - e.bytes;
    uint32_t target = starts[target_item];
    switch (it.branch) {
      case Item::kArmB:
        e.bits |= ((target - pc - 8) >> 2) & 0xFFFFFF;
        break;
      case Item::kThumbCond:
        e.bits |= ((target - pc - 4) >> 1) & 0xFF;
        break;
      case Item::kThumbB:
        e.bits |= ((target - pc - 4) >> 1) & 0x7FF;
        break;
      case Item::kThumbBl: {
        uint32_t offset = target - pc - 4;
        e.bits |= ((offset >> 12) & 0x7FF) << 16 | ((offset >> 1) & 0x7FF);
        break;
      }
    }
  }
  for (Item& it : items) b.code.insert(b.code.end(), it.code.begin(), it.code.end());
  b.code.push_back(b.thumb ? Encoding{kThumbUndefined, 2} : Encoding{kArmUndefined, 4});
  return b;
}

}  // namespace

std::vector<uint8_t> Block::code_bytes() const { return encoding_bytes(code); }

uint32_t Block::end_pc() const {
  uint32_t at = kDiffCode;
  for (size_t i = 0; i + 1 < code.size(); ++i) at += code[i].bytes;
  return at;
}

std::vector<std::string> block_families(bool thumb) {
  std::vector<std::string> names;
  for (const auto& f : thumb ? std::span<const Generator::Family>(Generator::kThumb)
                             : std::span<const Generator::Family>(Generator::kArm)) {
    names.emplace_back(f.name);
  }
  // Corners of a family that can be disabled on their own.
  if (thumb) {
    names.insert(names.end(), {"thumb.unaligned_word", "thumb.unaligned_multiple"});
  } else {
    names.insert(names.end(),
                 {"arm.unaligned_word", "arm.unaligned_multiple", "arm.strh_negative_offset"});
  }
  return names;
}

Block make_block(uint64_t seed, uint64_t index, const BlockOptions& options) {
  return Generator(seed, index, options).make(seed, index);
}

}  // namespace tarn::emu::testing
