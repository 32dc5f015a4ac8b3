// Word, halfword and doubleword transfers in the JIT's IR (see the header).
#include "sim/emu/jit_word_access.h"

#include <algorithm>
#include <bit>

#include "sim/emu/core.h"
#include "sim/emu/jit_ir.h"
#include "sim/emu/memory_map.h"
#include "sim/emu/traps.h"
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

namespace IR = Dynarmic::IR;
using Dynarmic::A32::Reg;
using Dynarmic::IR::AccType;

constexpr unsigned bits(uint32_t v, unsigned hi, unsigned lo) {
  return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}
constexpr bool bit(uint32_t v, unsigned n) { return (v >> n) & 1; }

// The notes, in the note page: the address a noted transfer starts at, as
// made (a word), and whether the guard sent a POP's words to the trap (a
// byte).
constexpr uint32_t kAddressNote = kNotePage.base;
constexpr uint32_t kGuardNote = kNotePage.base + 4;
constexpr unsigned kFlipShift = 30;

Reg reg(unsigned n) { return static_cast<Reg>(n); }

// ARM LDR/STR (word), and the forms of the extra load/store space made here.
std::optional<Transfer> arm_word(uint32_t i) {
  Transfer t;
  t.kind = bit(i, 20) ? Transfer::kLoad : Transfer::kStore;
  t.rn = bits(i, 19, 16);
  t.rd = bits(i, 15, 12);
  t.add = bit(i, 23);
  t.pre = bit(i, 24);
  t.writeback = !t.pre || bit(i, 21);  // post-indexed with W: LDRT/STRT, alike in User mode
  t.reg_offset = bit(i, 25);
  if (t.reg_offset) {
    if (bit(i, 4)) return std::nullopt;  // media and undefined space
    t.rm = bits(i, 3, 0);
    t.shift = bits(i, 6, 5);
    t.shift_imm = bits(i, 11, 7);
  } else {
    t.imm = bits(i, 11, 0);
  }
  return t;
}

std::optional<Transfer> arm_extra(uint32_t i) {
  Transfer t;
  const unsigned sh = bits(i, 6, 5);
  const bool load = bit(i, 20);
  if (load && sh == 0b01) {
    t.kind = Transfer::kLoad;  // LDRH
    t.size = 2;
  } else if (load && sh == 0b11) {
    t.kind = Transfer::kLoad;  // LDRSH
    t.size = 2;
    t.sign = true;
  } else if (!load && (sh == 0b10 || sh == 0b11)) {
    t.kind = sh == 0b10 ? Transfer::kLoad : Transfer::kStore;  // LDRD, STRD
    t.size = 8;
  } else {
    return std::nullopt;  // LDRSB (a byte), STRH (the gate diverts it)
  }
  t.rn = bits(i, 19, 16);
  t.rd = bits(i, 15, 12);
  t.add = bit(i, 23);
  t.pre = bit(i, 24);
  if (!t.pre && bit(i, 21)) return std::nullopt;  // ARMv6T2's unprivileged forms
  t.writeback = !t.pre || bit(i, 21);
  t.reg_offset = !bit(i, 22);
  if (t.reg_offset) {
    t.rm = bits(i, 3, 0);
  } else {
    t.imm = bits(i, 11, 8) << 4 | bits(i, 3, 0);
  }
  if (t.size == 8) {
    if (t.rd % 2 || t.rd == 14) return std::nullopt;
    if (t.writeback && t.rn == t.rd + 1) return std::nullopt;
    if (t.kind == Transfer::kLoad && t.reg_offset && (t.rm == t.rd || t.rm == t.rd + 1)) {
      return std::nullopt;
    }
  } else if (t.rd == 15) {
    return std::nullopt;
  }
  return t;
}

std::optional<Transfer> arm_multiple(uint32_t i) {
  Transfer t;
  if (bit(i, 22)) return std::nullopt;  // ^: the gate refuses it in User mode
  t.kind = bit(i, 20) ? Transfer::kLoadMultiple : Transfer::kStoreMultiple;
  t.rn = bits(i, 19, 16);
  t.list = static_cast<uint16_t>(i);
  t.add = bit(i, 23);
  t.pre = bit(i, 24);
  t.writeback = bit(i, 21);
  if (t.list == 0 || t.rn == 15) return std::nullopt;
  if (t.writeback && (t.list >> t.rn & 1)) {
    // Defined only for a store whose base is its lowest register.
    if (t.loads() || (t.list & ((1u << t.rn) - 1))) return std::nullopt;
  }
  return t;
}

// Multiple: the lowest word's offset from the base, and the base's change.
int32_t first_offset(const Transfer& t) {
  const auto n = static_cast<int32_t>(std::popcount(t.list));
  if (t.add) return t.pre ? 4 : 0;
  return t.pre ? -4 * n : -4 * n + 4;
}
int32_t base_change(const Transfer& t) {
  const auto n = static_cast<int32_t>(std::popcount(t.list));
  return t.add ? 4 * n : -4 * n;
}

// Emission.

struct Emitter {
  Dynarmic::A32::IREmitter& a32;
  IR::IREmitter& ir;
  const Transfer& t;
  uint32_t pc;
  bool flip;  // single transfers flipped (see flipped), else all noted

  IR::U32 imm(uint32_t v) const { return ir.Imm32(v); }
  IR::U8 imm8(uint8_t v) const { return ir.Imm8(v); }
  // r15 reads as the instruction's address + 8 (ARM) or + 4 (Thumb).
  IR::U32 get(unsigned n) const {
    return n == 15 ? imm(pc + (t.thumb ? 4 : 8)) : a32.GetRegister(reg(n));
  }
  void set(unsigned n, const IR::U32& v) const { a32.SetRegister(reg(n), v); }

  IR::U32 offset() const {
    if (!t.reg_offset) return imm(t.imm);
    const IR::U32 m = get(t.rm);
    const uint8_t amount = t.shift_imm;
    switch (t.shift) {
      case 0:  // LSL
        return amount ? IR::U32(ir.LogicalShiftLeft(m, imm8(amount))) : m;
      case 1:  // LSR: #0 encodes #32
        return amount ? IR::U32(ir.LogicalShiftRight(m, imm8(amount))) : imm(0);
      case 2:  // ASR: #0 encodes #32, which fills with the sign as #31 does
        return ir.ArithmeticShiftRight(m, imm8(amount ? amount : 31));
      default:  // ROR; #0 encodes RRX
        if (amount) return ir.RotateRight(m, imm8(amount));
        return ir.RotateRightExtended(m, a32.GetCFlag()).result;
    }
  }

  // LDRH's or LDRSH's value from the halfword at `at`.
  IR::U32 halfword_at(const IR::U32& at) const {
    const IR::U16 half = a32.ReadMemory16(at, AccType::NORMAL);
    return t.sign ? ir.SignExtendHalfToWord(half) : ir.ZeroExtendHalfToWord(half);
  }

  void note(const IR::U32& address) const {
    a32.WriteMemory32(imm(kAddressNote), address, AccType::NORMAL);
  }
  // After a noted transfer where single ones leave no note: none stands.
  void clear_note() const {
    if (flip) a32.WriteMemory32(imm(kAddressNote), imm(0), AccType::NORMAL);
  }

  void single() const {
    const IR::U32 base = t.thumb && t.rn == 15 ? imm((pc + 4) & ~3u) : get(t.rn);
    const IR::U32 moved = t.add ? IR::U32(ir.Add(base, offset())) : IR::U32(ir.Sub(base, offset()));
    const IR::U32 address = t.pre ? moved : base;
    if (flip && t.size != 8) {
      flipped(address, moved);
      return;
    }
    const IR::U32 at = ir.And(address, imm(t.size == 2 ? ~1u : ~3u));
    note(address);
    const auto plus4 = [&] { return IR::U32(ir.Add(at, imm(4))); };
    if (t.kind == Transfer::kStore) {
      const IR::U32 value = get(t.rd);
      if (t.size == 8) {
        const IR::U32 second = get(t.rd + 1);
        a32.WriteMemory32(at, value, AccType::NORMAL);
        a32.WriteMemory32(plus4(), second, AccType::NORMAL);
      } else {
        a32.WriteMemory32(at, value, AccType::NORMAL);
      }
      clear_note();
      if (t.writeback) set(t.rn, moved);
      return;
    }
    if (t.size == 8) {
      const IR::U32 first = a32.ReadMemory32(at, AccType::NORMAL);
      const IR::U32 second = a32.ReadMemory32(plus4(), AccType::NORMAL);
      clear_note();
      if (t.writeback) set(t.rn, moved);
      set(t.rd, first);
      set(t.rd + 1, second);
      return;
    }
    const IR::U32 value =
        t.size == 2 ? halfword_at(at)
                    : IR::U32(ir.RotateRightMasked(a32.ReadMemory32(at, AccType::NORMAL),
                                                   ir.LogicalShiftLeft(address, imm8(3))));
    if (t.writeback && t.rn != t.rd) set(t.rn, moved);
    set(t.rd, value);
  }

  // A single word or halfword at the address as made, its low two bits also
  // added into the top two (a halfword's bit 0 into bit 31): the same
  // address when aligned, else one in a quarter of the space the JIT's view
  // leaves empty, so the access falls to the callbacks, which make it
  // (flipped_address).
  void flipped(const IR::U32& address, const IR::U32& moved) const {
    // address + (address << 30): one multiply, where the JIT would copy the
    // address to shift and combine it.
    const uint32_t flip = t.size == 2 ? 0x80000001u : 1u << kFlipShift | 1;  // a halfword: bit 0
    const IR::U32 at = ir.Mul(address, imm(flip));
    if (t.kind == Transfer::kStore) {
      a32.WriteMemory32(at, get(t.rd), AccType::NORMAL);
      if (t.writeback) set(t.rn, moved);
      return;
    }
    const IR::U32 value = t.size == 2 ? halfword_at(at) : a32.ReadMemory32(at, AccType::NORMAL);
    if (t.writeback && t.rn != t.rd) set(t.rn, moved);
    set(t.rd, value);
  }

  void multiple() const {
    const IR::U32 base = get(t.rn);
    const int32_t first = first_offset(t);
    const IR::U32 start = first ? IR::U32(ir.Add(base, imm(static_cast<uint32_t>(first)))) : base;
    const IR::U32 at = ir.And(start, imm(~3u));
    note(start);
    const auto word_at = [&](unsigned k) { return k ? IR::U32(ir.Add(at, imm(4 * k))) : at; };
    if (t.kind == Transfer::kStoreMultiple) {
      unsigned k = 0;
      for (unsigned n = 0; n < 16; ++n) {
        if (t.list >> n & 1) a32.WriteMemory32(word_at(k++), get(n), AccType::NORMAL);
      }
      clear_note();
    } else {
      IR::U32 loaded[16];
      unsigned k = 0;
      for (unsigned n = 0; n < 15; ++n) {
        if (t.list >> n & 1) loaded[n] = a32.ReadMemory32(word_at(k++), AccType::NORMAL);
      }
      for (unsigned n = 0; n < 15; ++n) {
        if (t.list >> n & 1) set(n, loaded[n]);
      }
    }
    clear_note();
    // A Thumb LDMIA whose base is in its list keeps the loaded value.
    if (t.writeback && !(t.loads() && (t.list >> t.rn & 1))) {
      set(t.rn, ir.Add(base, imm(static_cast<uint32_t>(base_change(t)))));
    }
  }
};

}  // namespace

std::optional<Transfer> arm_transfer(uint32_t i) {
  if (bits(i, 31, 28) == 0xF) return std::nullopt;
  std::optional<Transfer> t;
  if (bits(i, 27, 26) == 0b01 && !bit(i, 22)) {
    t = arm_word(i);
  } else if (bits(i, 27, 25) == 0b100) {
    t = arm_multiple(i);
  } else if (bits(i, 27, 25) == 0 && bit(i, 7) && bit(i, 4) && bits(i, 6, 5) != 0) {
    t = arm_extra(i);
  }
  if (!t || t->multiple()) return t;
  // UNPREDICTABLE: r15 as a write-back base or as the register offset, a
  // write-back base that is also the register moved, or the offset register.
  if (t->writeback && (t->rn == 15 || t->rn == t->rd)) return std::nullopt;
  if (t->reg_offset && (t->rm == 15 || (t->writeback && t->rm == t->rn))) return std::nullopt;
  return t;
}

std::optional<Transfer> thumb_transfer(uint16_t i) {
  Transfer t;
  t.thumb = true;
  const unsigned top5 = i >> 11;
  const auto low3 = [&](unsigned lo) { return static_cast<uint8_t>(bits(i, lo + 2, lo)); };
  if (top5 == 0b01001) {  // LDR Rd, [pc, #imm8 * 4]
    t.rn = 15;
    t.rd = low3(8);
    t.imm = (i & 0xFFu) * 4;
    return t;
  }
  if ((i >> 12) == 0b0101) {  // register offset
    t.rm = low3(6);
    t.rn = low3(3);
    t.rd = low3(0);
    t.reg_offset = true;
    switch (bits(i, 11, 9)) {
      case 0b000:
        t.kind = Transfer::kStore;
        return t;
      case 0b100:
        return t;
      case 0b101:
        t.size = 2;
        return t;
      case 0b111:
        t.size = 2;
        t.sign = true;
        return t;
      default:
        return std::nullopt;  // bytes, STRH
    }
  }
  if (top5 == 0b01100 || top5 == 0b01101 || top5 == 0b10001) {  // STR, LDR, LDRH #imm5
    t.kind = top5 == 0b01100 ? Transfer::kStore : Transfer::kLoad;
    t.size = top5 == 0b10001 ? 2 : 4;
    t.rn = low3(3);
    t.rd = low3(0);
    t.imm = bits(i, 10, 6) * t.size;
    return t;
  }
  if (top5 == 0b10010 || top5 == 0b10011) {  // STR, LDR Rd, [sp, #imm8 * 4]
    t.kind = top5 == 0b10010 ? Transfer::kStore : Transfer::kLoad;
    t.rn = 13;
    t.rd = low3(8);
    t.imm = (i & 0xFFu) * 4;
    return t;
  }
  if (top5 == 0b11000 || top5 == 0b11001) {  // STMIA, LDMIA Rn!, {list}
    t.kind = top5 == 0b11000 ? Transfer::kStoreMultiple : Transfer::kLoadMultiple;
    t.rn = low3(8);
    t.list = i & 0xFF;
    t.pre = false;
    t.writeback = true;
    if (t.list == 0) return std::nullopt;
    if (!t.loads() && (t.list >> t.rn & 1) && (t.list & ((1u << t.rn) - 1))) return std::nullopt;
    return t;
  }
  if ((i >> 9) == 0b1011010 || (i >> 9) == 0b1011110) {  // PUSH {list, lr}, POP {list, pc}
    const bool pop = bit(i, 11);
    t.kind = pop ? Transfer::kLoadMultiple : Transfer::kStoreMultiple;
    t.rn = 13;
    t.list = static_cast<uint16_t>((i & 0xFF) | (bit(i, 8) ? (pop ? 0x8000 : 0x4000) : 0));
    t.add = pop;
    t.pre = !pop;
    t.writeback = true;
    if (t.list == 0) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

namespace {

// The register t writes, if any: a loaded one, else the written-back base.
std::optional<unsigned> written(const Transfer& t) {
  if (t.kind == Transfer::kLoad) return t.rd;
  if (t.kind == Transfer::kLoadMultiple) return std::countr_zero(t.list);
  if (t.writeback) return t.rn;
  return std::nullopt;
}

}  // namespace

uint32_t arm_nop_for(const Transfer& t) {
  const unsigned r = written(t).value_or(0);
  return 0xE1A00000 | r << 12 | r;  // mov r, r
}

uint16_t thumb_nop_for(const Transfer& t) {
  const unsigned r = written(t).value_or(8);
  return static_cast<uint16_t>(0x4600 | (r & 8) << 4 | (r & 8) << 3 | (r & 7) << 3 | (r & 7));
}

void emit_transfer(Dynarmic::A32::IREmitter& ir, const Transfer& t, uint32_t pc, bool flip) {
  const Emitter e{ir, dorn::emu::jit_ir::base(ir), t, pc, flip};
  if (t.multiple()) {
    e.multiple();
  } else {
    e.single();
  }
}

void emit_pop_guard(Dynarmic::A32::IREmitter& ir, uint32_t pc, uint32_t trap, unsigned note) {
  IR::IREmitter& b = dorn::emu::jit_ir::base(ir);
  const IR::U32 sp = ir.GetRegister(reg(13));
  ir.SetExtendedRegister(static_cast<Dynarmic::A32::ExtReg>(note), sp);
  ir.SetExtendedRegister(static_cast<Dynarmic::A32::ExtReg>(note - 1), b.Imm32(pc));
  // (sp[1:0] + 3) >> 2 is 1 when sp is unaligned, else 0; mask is then all ones.
  const IR::U32 odd = b.LogicalShiftRight(b.Add(b.And(sp, b.Imm32(3)), b.Imm32(3)), b.Imm8(2));
  const IR::U32 mask = b.Sub(b.Imm32(0), odd);
  ir.WriteMemory32(b.Imm32(kAddressNote), sp, AccType::NORMAL);
  ir.WriteMemory8(b.Imm32(kGuardNote), b.LeastSignificantByte(odd), AccType::NORMAL);
  ir.SetRegister(reg(13), b.Eor(sp, b.And(mask, b.Eor(sp, b.Imm32(trap)))));
}

uint32_t noted_address(uint32_t at, unsigned size, uint32_t note) {
  // A multiple transfer's words lie up to 15 words above its first.
  const uint32_t first = note & ~(size - 1);
  return at - first < (size == 4 ? 64u : 1u) ? at | (note & (size - 1)) : at;
}

uint32_t flipped_address(uint32_t at, unsigned size) {
  return size == 2 ? at - ((at & 1) << 31) : at - ((at & 3) << kFlipShift);
}

bool flip_fits(const std::vector<AddressRange>& reachable) {
  return std::all_of(reachable.begin(), reachable.end(), [](const AddressRange& r) {
    return r.size == 0 || (r.base >> kFlipShift == 0 && (r.end() - 1) >> kFlipShift == 0);
  });
}

bool execute_load(const Transfer& t, uint32_t pc, uint32_t base, TransferCpu& cpu) {
  uint32_t words[16];
  if (t.multiple()) {
    const uint32_t start = base + static_cast<uint32_t>(first_offset(t));
    unsigned k = 0;
    for (unsigned n = 0; n < 16; ++n) {
      if (!(t.list >> n & 1)) continue;
      const uint32_t as_made = start + 4 * k++;
      if (!cpu.read_word(as_made & ~3u, as_made, words[n])) return false;
    }
    for (unsigned n = 0; n < 15; ++n) {
      if (t.list >> n & 1) cpu.set_reg(n, words[n]);
    }
    if (t.writeback && !(t.list >> t.rn & 1)) {
      cpu.set_reg(t.rn, base + static_cast<uint32_t>(base_change(t)));
    }
    if (t.list & 0x8000) cpu.load_pc(words[15]);
    return true;
  }
  uint32_t offset = t.imm;
  if (t.reg_offset) {
    const uint32_t m = t.rm == 15 ? pc + 8 : cpu.reg(t.rm);
    const unsigned a = t.shift_imm;
    switch (t.shift) {
      case 0:
        offset = m << a;
        break;
      case 1:
        offset = a ? m >> a : 0;
        break;
      case 2:
        offset = static_cast<uint32_t>(static_cast<int32_t>(m) >> (a ? a : 31));
        break;
      default:
        offset = a ? std::rotr(m, static_cast<int>(a))
                   : ((cpu.reg(kCpsr) >> 29 & 1) << 31 | m >> 1);  // RRX
        break;
    }
  }
  const uint32_t moved = t.add ? base + offset : base - offset;
  const uint32_t as_made = t.pre ? moved : base;
  uint32_t word = 0;
  if (!cpu.read_word(as_made & ~3u, as_made, word)) return false;
  if (t.writeback) cpu.set_reg(t.rn, moved);
  cpu.load_pc(rotated_word(word, as_made));
  return true;
}

}  // namespace tarn::emu
