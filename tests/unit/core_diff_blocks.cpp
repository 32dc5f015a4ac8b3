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
  enum Branch { kArmB, kThumbCond, kThumbB, kThumbBl, kArmAddPc, kThumbAddPc } branch = kArmB;
  // Thumb blocks: the item's code must start at a word address (it holds
  // ARM code at fixed offsets from its start); a nop is put before it if not.
  bool word_aligned = false;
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
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool coin() { return rng_() & 1; }
  bool one_in(uint32_t n) { return below(n) == 0; }
  bool on(const std::string& family) const {
    if (family.ends_with(".store_over_code") && !options_.writable_code) return false;
    return !options_.disabled.count(family);
  }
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
  // unaligned family on, sometimes not (a word's or a halfword's; the
  // halfword at an odd address is UNPREDICTABLE, and the emulator's choice
  // is the halfword rounded down).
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
  void arm_interworking(Item& it);
  void arm_multiple_base_listed(Item& it);
  void arm_pld(Item& it);
  void arm_swi(Item& it);
  void arm_failing_condition(Item& it);
  void arm_pc_destination(Item& it);
  void arm_store_over_code(Item& it);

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
  void thumb_interworking(Item& it);
  void thumb_multiple_base_listed(Item& it);
  void thumb_swi(Item& it);
  void thumb_pc_destination(Item& it);
  void thumb_store_over_code(Item& it);

  // The block's last instruction, where both cores stop: the always-undefined
  // word, or (the refused_end corner) another encoding the core must refuse.
  Encoding terminator(bool thumb);

  // Straight-line code run in the other state inside an interworking item:
  // Thumb low-register arithmetic, ARM data processing that leaves lr alone.
  std::vector<uint16_t> thumb_inner();
  std::vector<uint32_t> arm_inner();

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
      return static_cast<uint32_t>(rng_());
  }
}

int32_t Generator::delta_for(int32_t offset, uint32_t residue) {
  int32_t delta = static_cast<int32_t>(below(481)) - 240;
  int32_t r = ((static_cast<int32_t>(residue) - delta - offset) % 8 + 8) % 8;
  return delta + r;
}

void Generator::arm_base(Item& it, unsigned r, int32_t delta) {
  arm(it, 0xE3A00203 | r << 12);  // mov r, #0x30000000
  if (delta > 0) arm(it, 0xE2800000 | r << 16 | r << 12 | static_cast<uint32_t>(delta));
  if (delta < 0) arm(it, 0xE2400000 | r << 16 | r << 12 | static_cast<uint32_t>(-delta));
}

void Generator::thumb_base(Item& it, unsigned r, int32_t delta) {
  thumb(it, 0x2030 | r << 8);                                                 // movs r, #0x30
  thumb(it, 0x0600 | r << 3 | r);                                             // lsls r, r, #24
  if (delta > 0) thumb(it, 0x3000 | r << 8 | static_cast<uint32_t>(delta));   // adds r, #delta
  if (delta < 0) thumb(it, 0x3800 | r << 8 | static_cast<uint32_t>(-delta));  // subs r, #-delta
}

uint32_t Generator::residue(unsigned size, const char* unaligned_family) {
  if ((size == 4 || size == 2) && *unaligned_family && on(unaligned_family) && one_in(3)) {
    return size == 4 ? 1 + below(3) : 1 + 2 * below(4);
  }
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
    offset = static_cast<int32_t>(imm);
  } else {
    // Scaled register offset: LSL #0-3, LSR or ASR #1-32 of a small index.
    index = arm_reg_except({rn, rd});
    index_value = below(256);
    uint32_t type = below(3);
    uint32_t amount = type == 0 ? below(4) : 1 + below(32);
    uint32_t scaled =
        type == 0 ? index_value << amount : (amount == 32 ? 0 : index_value >> amount);
    operand = 1u << 25 | (amount & 31) << 7 | type << 5 | index;
    offset = static_cast<int32_t>(scaled);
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
    offset = static_cast<int32_t>(imm);
  } else {
    index = arm_reg_except({rn, rd});
    low = index;
    offset = static_cast<int32_t>(imm);
  }
  if (!up) offset = -offset;
  uint32_t res = residue(sh == 2 ? 1 : 2, "arm.unaligned_halfword");
  arm_base(it, rn, delta_for(p ? offset : 0, res));
  if (index < 16) arm(it, 0xE3A00000 | index << 12 | imm);
  arm(it, cond() | p << 24 | up << 23 | imm_form << 22 | w << 21 | load << 20 | rn << 16 |
              rd << 12 | 0x90 | sh << 5 | low);
}

void Generator::arm_doubleword(Item& it) {
  // LDRD (S H = 10), STRD (11): Rd even and not lr, and the base (if
  // written back) and index apart from the pair.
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
  int32_t offset = static_cast<int32_t>(imm);
  uint32_t low;
  unsigned index = 16;
  if (imm_form) {
    low = (imm >> 4) << 8 | (imm & 15);
  } else {
    index = arm_reg_except({rn, rd, rd + 1});
    low = index;
  }
  if (!up) offset = -offset;
  // Not doubleword-aligned (UNPREDICTABLE; the emulator's choice: two words
  // from the address rounded down to a word).
  uint32_t res = on("arm.unaligned_doubleword") && one_in(3) ? 1 + below(7) : 0;
  arm_base(it, rn, delta_for(p ? offset : 0, res));
  if (index < 16) arm(it, 0xE3A00000 | index << 12 | imm);
  arm(it, cond() | p << 24 | up << 23 | imm_form << 22 | w << 21 | rn << 16 | rd << 12 | 0x90 |
              sh << 5 | low);
}

void Generator::arm_swap(Item& it) {
  // SWP, SWPB: the base apart from both data registers; SWP word-aligned
  // unless unaligned_swap (UNPREDICTABLE; the emulator's choice: the load
  // rotated as LDR's, the store to the word rounded down).
  uint32_t byte = coin() ? 1 : 0;
  uint32_t rn = arm_reg();
  uint32_t rd = arm_reg_except({rn}), rm = arm_reg_except({rn});
  arm_base(it, rn, delta_for(0, residue(byte ? 1 : 4, "arm.unaligned_swap")));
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
  while (!list)
    list =
        register_list(static_cast<uint32_t>(rng_()) & static_cast<uint32_t>(rng_()), w ? rn : 16);
  uint32_t res = on("arm.unaligned_multiple") && one_in(3) ? 1 + below(3) : 0;
  arm_base(it, rn, delta_for(0, res));
  arm(it, cond() | 0x08000000 | pu << 23 | w << 21 | load << 20 | rn << 16 | list);
}

void Generator::arm_push_pop(Item& it) {
  uint32_t list = 0;
  while (!list)
    list = register_list(static_cast<uint32_t>(rng_()) & static_cast<uint32_t>(rng_()), 16);
  arm(it, cond() | (coin() ? 0x092D0000 : 0x08BD0000) | list);  // stmdb sp!; ldmia sp!
}

void Generator::arm_literal(Item& it) {
  // LDR Rd, [pc, #imm]: the code area past the instruction.
  arm(it, cond() | 0x059F0000 | arm_reg() << 12 | 4 * below(0x100));
}

void Generator::arm_branch(Item& it) {
  it.skip = static_cast<int>(below(4));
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
    const char* unaligned =
        kRegSizes[opc] == 2 ? "thumb.unaligned_halfword" : "thumb.unaligned_word";
    thumb_base(it, rn, delta_for(static_cast<int32_t>(v), residue(kRegSizes[opc], unaligned)));
    thumb(it, 0x2000 | rm << 8 | v);
    thumb(it, 0x5000 | opc << 9 | rm << 6 | rn << 3 | rd);
    return;
  }
  uint32_t load = coin() ? 1 : 0, imm = below(32);
  if (halfword) {
    thumb_base(it, rn,
               delta_for(static_cast<int32_t>(2 * imm), residue(2, "thumb.unaligned_halfword")));
    thumb(it, 0x8000 | load << 11 | imm << 6 | rn << 3 | rd);
  } else if (coin()) {
    thumb_base(it, rn, delta_for(static_cast<int32_t>(imm), 0));
    thumb(it, 0x7000 | load << 11 | imm << 6 | rn << 3 | rd);
  } else {
    thumb_base(it, rn,
               delta_for(static_cast<int32_t>(4 * imm), residue(4, "thumb.unaligned_word")));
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
  while (!list) list = static_cast<uint32_t>(rng_()) & 0xFF & ~(1u << rn);
  uint32_t res = on("thumb.unaligned_multiple") && one_in(3) ? 1 + below(3) : 0;
  thumb_base(it, rn, delta_for(0, res));
  thumb(it, 0xC000 | load << 11 | rn << 8 | list);
}

void Generator::thumb_push_pop(Item& it) {
  // PUSH {list, lr?}, POP {list} (no pc: it would leave the block).
  bool push = coin();
  uint32_t r = push && coin() ? 1 : 0;
  uint32_t list = 0;
  while (!list && !r) list = static_cast<uint32_t>(rng_()) & 0xFF;
  thumb(it, (push ? 0xB400 : 0xBC00) | r << 8 | list);
}

void Generator::thumb_branch(Item& it) {
  it.skip = static_cast<int>(below(4));
  if (coin()) {
    it.branch = Item::kThumbCond;
    thumb(it, 0xD000 | below(14) << 8);
  } else {
    it.branch = Item::kThumbB;
    thumb(it, 0xE000);
  }
}

void Generator::thumb_bl_pair(Item& it) {
  it.skip = static_cast<int>(below(4));
  it.branch = Item::kThumbBl;
  it.code.push_back({0xF000F800, 4});
}

// Interworking. ARM blocks: a switch to Thumb code placed after the
// switching instruction, which returns to ARM state (bx pc, or bx lr after a
// BLX) at the item's end; if a conditional switch fails, an ARM branch goes
// to the end instead.

std::vector<uint16_t> Generator::thumb_inner() {
  std::vector<uint16_t> out;
  for (unsigned n = 1 + below(3); n > 0; --n) {
    Item it;
    if (coin()) {
      thumb_shift_add_sub(it);
    } else {
      thumb_alu(it);
    }
    for (const Encoding& e : it.code) out.push_back(static_cast<uint16_t>(e.bits));
  }
  return out;
}

std::vector<uint32_t> Generator::arm_inner() {
  std::vector<uint32_t> out;
  for (unsigned n = 1 + below(3); n > 0; --n) {
    Item it;
    arm_data_processing(it);
    uint32_t w = it.code.back().bits;
    if ((w >> 12 & 15) == kLr) w = (w & ~0xF000u) | 12u << 12;
    out.push_back(w);
  }
  return out;
}

namespace {
// ARM B from the word at `at` to `target`; Thumb B likewise.
uint32_t arm_b_to(uint32_t at, uint32_t target) {
  return 0xEA000000 | (((target - at - 8) >> 2) & 0xFFFFFF);
}
uint16_t thumb_b_to(uint32_t at, uint32_t target) {
  return static_cast<uint16_t>(0xE000 | (((target - at - 4) >> 1) & 0x7FF));
}
}  // namespace

void Generator::arm_interworking(Item& it) {
  const uint32_t r = below(13);  // r0-r12: not sp, lr or pc
  const uint32_t c = cond();
  std::vector<uint16_t> t = thumb_inner();
  std::vector<uint32_t> words;      // at offsets 0, 4, ...; `end` patched last
  std::vector<uint16_t> halfwords;  // the Thumb part, after the words
  size_t b_end = SIZE_MAX;          // index of the word branching to the end
  bool returns_by_lr = false;
  switch (below(5)) {
    case 0:  // BX, or 1: BLX, to Thumb at +12
    case 1: {
      returns_by_lr = below(2);
      words = {0xE28F0005 | r << 12,                                   // add r, pc, #5
               c | (returns_by_lr ? 0x012FFF30 : 0x012FFF10) | r, 0};  // bx/blx<c> r; b end
      b_end = 2;
      break;
    }
    case 2: {  // BLX (immediate) to Thumb at +8, or +10 with H set
      const uint32_t h = coin() ? 1 : 0;
      words = {0xFA000000 | h << 24, 0};  // blx; b end
      b_end = 1;
      if (h) halfwords.push_back(kThumbNop);
      returns_by_lr = true;
      break;
    }
    case 3: {  // push a Thumb address, then LDR or LDM pc from the stack: Thumb at +16
      const uint32_t load = coin() ? 0x049DF004 : 0x08BD8000;  // ldr pc, [sp], #4; ldmia sp!, {pc}
      words = {0xE28F0009 | r << 12, 0xE52D0004 | r << 12, c | load, 0};
      b_end = 3;
      break;
    }
    default:                          // BX to ARM, to the next word
      arm(it, 0xE28F0000 | r << 12);  // add r, pc, #0
      arm(it, c | 0x012FFF10 | r);    // bx<c> r
      return;
  }
  halfwords.insert(halfwords.end(), t.begin(), t.end());
  if (returns_by_lr) {
    halfwords.push_back(0x4770);  // bx lr
    if (halfwords.size() % 2) halfwords.push_back(kThumbNop);
  } else {
    if (halfwords.size() % 2) halfwords.push_back(kThumbNop);
    halfwords.push_back(0x4778);  // bx pc, at a word address
    halfwords.push_back(kThumbNop);
  }
  const uint32_t end = static_cast<uint32_t>(4 * words.size() + 2 * halfwords.size());
  words[b_end] = arm_b_to(static_cast<uint32_t>(4 * b_end), end);
  for (uint32_t w : words) arm(it, w);
  for (uint16_t h : halfwords) thumb(it, h);
}

// Thumb blocks: a switch to ARM code at a word offset of the item, which
// returns to Thumb state at the item's end (add rX, pc, #1; bx rX) or by
// bx lr after a BLX.
void Generator::thumb_interworking(Item& it) {
  it.word_aligned = true;
  const uint32_t r = low_reg();
  const uint16_t mov_pc = static_cast<uint16_t>(0x4678 | r);  // mov r, pc: the item's start + 4
  std::vector<uint16_t> halfwords;
  bool returns_by_lr = false;
  size_t b_end = SIZE_MAX;
  switch (below(5)) {
    case 0:  // bx pc
      halfwords = {0x4778, kThumbNop};
      break;
    case 1: {  // BX or BLX to ARM at +8
      returns_by_lr = coin();
      halfwords = {mov_pc, static_cast<uint16_t>(0x3004 | r << 8),
                   static_cast<uint16_t>((returns_by_lr ? 0x4780 : 0x4700) | r << 3), 0};
      b_end = 3;
      break;
    }
    case 2:  // a BLX pair to ARM at +8
      halfwords = {0xF000, 0xE802, 0, kThumbNop};
      b_end = 2;
      returns_by_lr = true;
      break;
    case 3:  // push an ARM address, pop pc
      halfwords = {mov_pc, static_cast<uint16_t>(0x3004 | r << 8),
                   static_cast<uint16_t>(0xB400 | 1u << r), 0xBD00};
      break;
    default: {  // BX or POP into Thumb, to the end of the item
      if (coin()) {
        thumb(it, mov_pc);
        thumb(it, static_cast<uint16_t>(0x3003 | r << 8));  // adds r, #3: the item's start + 7
        thumb(it, static_cast<uint16_t>(0x4700 | r << 3));  // bx r
      } else {
        thumb(it, mov_pc);
        thumb(it, static_cast<uint16_t>(0x3005 | r << 8));  // adds r, #5: the start + 9
        thumb(it, static_cast<uint16_t>(0xB400 | 1u << r));
        thumb(it, 0xBD00);  // pop {pc}
      }
      return;
    }
  }
  std::vector<uint32_t> words = arm_inner();
  const uint32_t arm_at = static_cast<uint32_t>(2 * halfwords.size());
  if (returns_by_lr) {
    words.push_back(0xE12FFF1E);  // bx lr
  } else {
    const uint32_t back = arm_reg_except({kLr});
    words.push_back(0xE28F0001 | back << 12);  // add back, pc, #1
    words.push_back(0xE12FFF10 | back);        // bx back
  }
  const uint32_t end = arm_at + static_cast<uint32_t>(4 * words.size());
  if (b_end != SIZE_MAX) halfwords[b_end] = thumb_b_to(static_cast<uint32_t>(2 * b_end), end);
  for (uint16_t h : halfwords) thumb(it, h);
  for (uint32_t w : words) arm(it, w);
}

void Generator::arm_multiple_base_listed(Item& it) {
  // The base in the list: without writeback (LDM loads it, STM stores it),
  // or STM's writeback with the base the lowest register.
  uint32_t pu = below(4), load = coin() ? 1 : 0, w = 0;
  uint32_t rn = arm_reg();
  uint32_t list =
      register_list(static_cast<uint32_t>(rng_()) & static_cast<uint32_t>(rng_()), 16) | 1u << rn;
  if (!load && coin()) {
    w = 1;
    list &= ~((1u << rn) - 1);
  }
  arm_base(it, rn, delta_for(0, 0));
  arm(it, cond() | 0x08000000 | pu << 23 | w << 21 | load << 20 | rn << 16 | list);
}

void Generator::thumb_multiple_base_listed(Item& it) {
  // LDMIA with the base in the list (no writeback then); STMIA with the
  // base the lowest register (its old value stored).
  uint32_t load = coin() ? 1 : 0;
  uint32_t rn = low_reg();
  uint32_t list = (static_cast<uint32_t>(rng_()) & 0xFF) | 1u << rn;
  if (!load) list &= ~((1u << rn) - 1);
  thumb_base(it, rn, delta_for(0, 0));
  thumb(it, 0xC000 | load << 11 | rn << 8 | list);
}

void Generator::arm_pld(Item& it) {
  // Any address, mapped or not: a hint never faults.
  uint32_t up = coin() ? 1u << 23 : 0, rn = one_in(8) ? kPc : arm_reg();
  if (coin()) {
    arm(it, 0xF550F000 | up | rn << 16 | below(0x1000));
  } else {
    arm(it, 0xF750F000 | up | rn << 16 | below(32) << 7 | below(4) << 5 | arm_reg());
  }
}

void Generator::arm_swi(Item& it) {
  arm(it, cond() | 0x0F000000 | (static_cast<uint32_t>(rng_()) & 0xFFFFFF));
}

void Generator::thumb_swi(Item& it) { thumb(it, 0xDF00 | below(256)); }

void Generator::arm_failing_condition(Item& it) {
  // Flags set by MSR, then any word whose condition fails with them: every
  // encoding, defined or not, does nothing.
  uint32_t nzcv = below(16), q = coin() ? 1 : 0;
  uint32_t c;
  do c = below(14) << 28;
  while (arm_condition_passed(c, nzcv << 28));
  arm(it, 0xE328F400 | nzcv << 4 | q << 3);  // msr cpsr_f, #(nzcv << 28 | q << 27)
  arm(it, c | (static_cast<uint32_t>(rng_()) & 0x0FFFFFFF));
}

void Generator::arm_pc_destination(Item& it) {
  // ADD (or SUB) pc, pc, #imm: a forward branch by data processing.
  it.skip = 1 + static_cast<int>(below(3));
  it.branch = Item::kArmAddPc;
  arm(it, cond() | 0x028FF000);
}

// A store, under any condition, over the instruction right after it, which
// then runs as stored (or as it was, if the condition fails): a whole data
// processing word, or its low byte or halfword into a rotated immediate
// form; or over itself, which has run. The stored value is a literal the
// item loads and branches over.
void Generator::arm_store_over_code(Item& it) {
  Item dp;
  arm_data_processing(dp);
  uint32_t placeholder = dp.code.back().bits;
  arm_data_processing(dp);
  uint32_t literal = dp.code.back().bits;
  uint32_t store;
  const unsigned t = arm_reg();
  switch (below(4)) {
    case 0:
      store = 0x050F0004;  // str rT, [pc, #-4]
      break;
    case 3:
      store = 0x050F0008;  // str rT, [pc, #-8]: its own word
      break;
    case 1:
      store = 0x054F0001;  // strb rT, [pc, #-1]: the immediate's low byte
      placeholder |= 1u << 25;
      break;
    default: {
      store = 0x014F00B2;  // strh rT, [pc, #-2]: Rd, the rotation and the immediate
      placeholder |= 1u << 25;
      const uint32_t op = placeholder >> 21 & 15;
      if (op >= 8 && op <= 11) placeholder ^= (op ^ 4u) << 21;  // a compare has no Rd: ADD
      literal = arm_reg() << 12 | below(0x1000);
      break;
    }
  }
  arm(it, 0xE59F0008 | t << 12);  // ldr rT, [pc, #8]: the literal
  arm(it, cond() | store | t << 12);
  arm(it, placeholder);
  arm(it, 0xEA000000);  // b past the literal
  arm(it, literal);
}

// mov rB, pc; movs rT, #imm; a halfword or byte store through rB over the
// next instruction (a halfword 0x00XX is an LSL; a byte, a MOVS immediate),
// or a halfword or word store over itself (the word: itself and the next,
// 0x0000 and 0x00XX, from a word address).
void Generator::thumb_store_over_code(Item& it) {
  const unsigned b = low_reg(), t = low_reg_except({b});
  thumb(it, 0x4678 | b);  // rB = this + 4
  thumb(it, 0x2000 | t << 8 | below(256));
  if (one_in(3)) {
    it.word_aligned = coin();
    thumb(it, (it.word_aligned ? 0x6000 : 0x8000) | b << 3 | t);  // str/strh rT, [rB]
    thumb(it, thumb_inner().front());
  } else if (coin()) {
    thumb(it, 0x8000 | 1 << 6 | b << 3 | t);  // strh rT, [rB, #2]
    thumb(it, thumb_inner().front());
  } else {
    thumb(it, 0x7000 | 3 << 6 | b << 3 | t);  // strb rT, [rB, #3]
    thumb(it, 0x2000 | low_reg() << 8 | below(256));
  }
}

void Generator::thumb_pc_destination(Item& it) {
  // movs r, #offset; add pc, r: a forward branch by a high-register ADD.
  it.skip = 1 + static_cast<int>(below(3));
  it.branch = Item::kThumbAddPc;
  uint32_t r = low_reg();
  thumb(it, 0x2000 | r << 8);
  thumb(it, 0x4487 | r << 3);
}

Encoding Generator::terminator(bool in_thumb) {
  const uint32_t rnd = static_cast<uint32_t>(rng_());
  if (in_thumb) {
    if (!on("thumb.refused_end") || !one_in(3)) return {kThumbUndefined, 2};
    const uint32_t r = low_reg();
    static constexpr uint16_t kLater[] = {0xB100, 0xB200, 0xB600, 0xBA00, 0xBF00, 0xB900};
    switch (below(7)) {
      case 6:  // B with condition 1110
        return {0xDE00 | (rnd & 0xFF), 2};
      case 0:  // ADD, CMP, MOV of two low registers
        return {0x4400 | below(3) << 8 | (rnd & 0x3F), 2};
      case 1:  // MUL with Rd = Rm
        return {0x4340 | r << 3 | r, 2};
      case 2:  // ARMv6 and Thumb-2 16-bit forms
        return {kLater[below(std::size(kLater))] | (rnd & 0xFF), 2};
      case 3: {  // an empty list
        static constexpr uint16_t kEmpty[] = {0xC800, 0xC000, 0xBC00,
                                              0xB400};  // LDMIA STMIA POP PUSH
        const uint32_t i = below(4);
        return {static_cast<uint32_t>(kEmpty[i]) | (i < 2 ? r << 8 : 0), 2};
      }
      case 4:  // a BLX suffix with bit 0 set
        return {0xE801 | (rnd & 0x7FE), 2};
      default:  // BX, BLX with bits 2-0 not zero
        return {0x4700 | (rnd & 0xF8) | (1 + below(7)), 2};
    }
  }
  if (!on("arm.refused_end") || !one_in(3)) return {kArmUndefined, 4};
  const uint32_t r = arm_reg();
  switch (below(8)) {
    case 0:  // the media space of later architectures
      return {0xE6000010 | (rnd & 0x01FFFFEF), 4};
    case 7: {  // the unconditional space but BLX, PLD and the coprocessors (CPS, SETEND, RFE, SRS,
               // barriers)
      static constexpr uint32_t kTop[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF8, 0xF9};
      return {kTop[below(std::size(kTop))] << 24 | (rnd & 0xFFFFFF), 4};
    }
    case 1: {                  // LDRD, STRD with an odd Rd
      uint32_t pw = below(3);  // offset, pre-indexed with writeback, post-indexed
      uint32_t p = pw == 2 ? 0 : 1, w = pw == 1 ? 1 : 0;
      return {0xE00000D0 | p << 24 | (rnd & 0x00C00F0F) | w << 21 | arm_reg() << 16 |
                  (1 + 2 * below(7)) << 12 | below(2) << 5,
              4};
    }
    case 2:  // LDR, STR, LDRB, STRB writing back into Rd's register
      return {0xE4000000 | (rnd & 0x00D00FFF) | (below(2) ? 1u << 24 | 1u << 21 : 0) | r << 16 |
                  r << 12,
              4};
    case 3:  // MUL, MLA with Rd = Rm
      return {0xE0000090 | (rnd & 0x0030FF00) | r << 16 | r, 4};
    case 4:  // LDM with writeback and the base in the list
      return {0xE8300000 | below(4) << 23 | r << 16 | (rnd & 0xFFFF) | 1u << r, 4};
    case 5: {  // a coprocessor instruction, conditional or unconditional
      static constexpr uint32_t kTop[] = {0x0C000000, 0x0D000000, 0x0E000000};
      return {(below(2) ? 0xE0000000 : 0xF0000000) | kTop[below(3)] | (rnd & 0x00FFFFFF), 4};
    }
    default:  // a register-shifted operand with pc as Rm
      return {0xE0000010 | (rnd & 0x01F0FF60) | 1u << 20 | kPc, 4};
  }
}

void Generator::add_item(std::vector<Item>& items, std::span<const Family> families) {
  std::vector<Make> enabled;
  for (const Family& f : families) {
    if (on(f.name)) enabled.push_back(f.make);
  }
  if (enabled.empty()) return;
  Item it;
  (this->*enabled[below(static_cast<uint32_t>(enabled.size()))])(it);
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
    {"arm.interworking", &Generator::arm_interworking},
    {"arm.multiple_base_listed", &Generator::arm_multiple_base_listed},
    {"arm.pld", &Generator::arm_pld},
    {"arm.swi", &Generator::arm_swi},
    {"arm.failing_condition", &Generator::arm_failing_condition},
    {"arm.pc_destination", &Generator::arm_pc_destination},
    {"arm.store_over_code", &Generator::arm_store_over_code},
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
    {"thumb.interworking", &Generator::thumb_interworking},
    {"thumb.multiple_base_listed", &Generator::thumb_multiple_base_listed},
    {"thumb.swi", &Generator::thumb_swi},
    {"thumb.pc_destination", &Generator::thumb_pc_destination},
    {"thumb.store_over_code", &Generator::thumb_store_over_code},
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
  b.cpsr = (static_cast<uint32_t>(rng_()) & 0xF8000000) | kUserMode | (b.thumb ? kThumbState : 0);
  b.scratch.resize(kScratch.size);
  for (auto& byte : b.scratch) byte = static_cast<uint8_t>(rng_());

  std::vector<Item> items;
  unsigned n = 4 + below(13);
  for (unsigned i = 0; i < n; ++i) {
    add_item(items, b.thumb ? std::span<const Family>(kThumb) : std::span<const Family>(kArm));
  }

  // Lay out, then aim each branch at the start of its target item.
  std::vector<uint32_t> starts;
  uint32_t at = kDiffCode;
  for (Item& it : items) {
    if (it.word_aligned && at % 4) it.code.insert(it.code.begin(), Encoding{kThumbNop, 2});
    starts.push_back(at);
    for (const Encoding& e : it.code) at += e.bytes;
  }
  starts.push_back(at);  // the terminator
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.skip < 0) continue;
    size_t target_item = std::min(i + 1 + static_cast<size_t>(it.skip), items.size());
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
      case Item::kArmAddPc: {
        // pc reads as the address + 8; the offset is a multiple of 4, encoded
        // as imm8 rotated right by 30. The terminator right behind is pc - 4.
        int64_t offset = static_cast<int64_t>(target) - pc - 8;
        uint32_t magnitude = static_cast<uint32_t>(offset < 0 ? -offset : offset);
        if (magnitude >= 0x400) {
          target = starts[i + 1];
          offset = static_cast<int64_t>(target) - pc - 8;
          magnitude = static_cast<uint32_t>(offset < 0 ? -offset : offset);
        }
        if (offset < 0) e.bits ^= 0x00C00000;  // ADD (0100) to SUB (0010)
        e.bits |= 0xF00 | magnitude >> 2;
        break;
      }
      case Item::kThumbAddPc: {
        // pc reads as the ADD's address + 4. A target behind that (the
        // terminator right after) or beyond 255 bytes: the ADD becomes a nop.
        Encoding& mov = it.code[it.code.size() - 2];
        int64_t offset = static_cast<int64_t>(target) - pc - 4;
        if (offset < 0 || offset > 255) {
          e.bits = kThumbNop;
        } else {
          mov.bits |= static_cast<uint32_t>(offset);
        }
        break;
      }
    }
  }
  for (Item& it : items) b.code.insert(b.code.end(), it.code.begin(), it.code.end());
  b.code.push_back(terminator(b.thumb));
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
    names.insert(names.end(), {"thumb.unaligned_word", "thumb.unaligned_halfword",
                               "thumb.unaligned_multiple", "thumb.refused_end"});
  } else {
    names.insert(names.end(), {"arm.unaligned_word", "arm.unaligned_halfword", "arm.unaligned_swap",
                               "arm.unaligned_multiple", "arm.unaligned_doubleword",
                               "arm.strh_negative_offset", "arm.refused_end"});
  }
  return names;
}

Block make_block(uint64_t seed, uint64_t index, const BlockOptions& options) {
  return Generator(seed, index, options).make(seed, index);
}

}  // namespace tarn::emu::testing
