// Emitting into the JIT's translation: what dynarmic's PreCodeTranslationHook
// can add before each translated instruction.
//
// The package installs dynarmic's IR headers, but they include a utility
// folder it does not ship, so they cannot be compiled as they are. This header
// declares the few exported members the emulator calls (their mangled names
// are the library's; the classes' layout is never used, except the emitter's
// first member, its block) and includes the library's own value and location
// types, which need only the two small headers in jit_ir/. It is written for
// dynarmic 6.4 (the version CMake requires); the jit_ir test checks on every
// build that a call emitted here runs where and as often as it should.
#pragma once

#include <dynarmic/interface/A32/config.h>
#include <dynarmic/ir/acc_type.h>
#include <dynarmic/ir/cond.h>
#include <dynarmic/ir/location_descriptor.h>
#include <dynarmic/ir/value.h>

#include <cstdint>

namespace Dynarmic::IR {

// The shape of the library's result of a shift or rotation with its carry.
template <typename T>
struct ResultAndCarry {
  T result;
  U1 carry;
};

class Block {
 public:
  Block() = delete;
  LocationDescriptor Location() const;
  Cond GetCondition() const;
  const size_t& CycleCount() const;
};

class IREmitter {
 public:
  IREmitter() = delete;
  U8 Imm8(u8 value) const;
  U32 Imm32(u32 value) const;
  U64 Imm64(u64 value) const;
  NZCV NZCVFromPackedFlags(const U32& a);
  U32U64 Add(const U32U64& a, const U32U64& b);
  U32U64 Sub(const U32U64& a, const U32U64& b);
  // a where cond holds on the flags at this point, else b.
  U32 ConditionalSelect(Cond cond, const U32& a, const U32& b);
  U32U64 Mul(const U32U64& a, const U32U64& b);
  U32U64 And(const U32U64& a, const U32U64& b);
  U32U64 Eor(const U32U64& a, const U32U64& b);
  U32U64 LogicalShiftLeft(const U32U64& value_in, const U8& shift_amount);
  U32U64 LogicalShiftRight(const U32U64& value_in, const U8& shift_amount);
  U32U64 ArithmeticShiftRight(const U32U64& value_in, const U8& shift_amount);
  U32U64 RotateRight(const U32U64& value_in, const U8& shift_amount);
  U32U64 RotateRightMasked(const U32U64& value_in, const U32U64& shift_amount);
  ResultAndCarry<U32> RotateRightExtended(const U32& value_in, const U1& carry_in);
  U8 LeastSignificantByte(U32U64 value);
  U32 ZeroExtendHalfToWord(const U16& a);
  U32 SignExtendHalfToWord(const U16& a);
  void CallHostFunction(void (*fn)(u64, u64, u64), const U64& arg1, const U64& arg2,
                        const U64& arg3);

  Block& block;  // the block being translated
};

}  // namespace Dynarmic::IR

namespace Dynarmic::A32 {

// The A32 emitter's members called here; it derives from IR::IREmitter alone.
class IREmitter : public IR::IREmitter {
 public:
  IREmitter() = delete;
  void SetFpscrNZCV(const IR::NZCV& new_fpscr_nzcv);
  IR::U32U64 GetExtendedRegister(ExtReg source_reg);
  void SetExtendedRegister(ExtReg dest_reg, const IR::U32U64& value);
  void SetCpsrNZCVRaw(const IR::U32& value);
  IR::U32 GetRegister(Reg source_reg);
  IR::U32 GetCpsr();
  void SetRegister(Reg dest_reg, const IR::U32& value);
  IR::U1 GetCFlag();
  IR::U16 ReadMemory16(const IR::U32& vaddr, IR::AccType acc_type);
  IR::U32 ReadMemory32(const IR::U32& vaddr, IR::AccType acc_type);
  void WriteMemory8(const IR::U32& vaddr, const IR::U8& value, IR::AccType acc_type);
  void WriteMemory32(const IR::U32& vaddr, const IR::U32& value, IR::AccType acc_type);
  void SetGEFlagsCompressed(const IR::U32& value);
};

}  // namespace Dynarmic::A32

namespace dorn::emu::jit_ir {

// A32::IREmitter derives from IR::IREmitter alone and adds no virtual
// functions, so the base is at the same address.
inline Dynarmic::IR::IREmitter& base(Dynarmic::A32::IREmitter& ir) {
  return reinterpret_cast<Dynarmic::IR::IREmitter&>(ir);
}

// The address the block under translation starts at (the low half of its A32
// location).
inline uint32_t block_start(Dynarmic::A32::IREmitter& ir) {
  return static_cast<uint32_t>(base(ir).block.Location().Value());
}

// Whether the instruction about to be translated at pc is its block's first.
// A block is a straight run of addresses, so only its first has its start.
inline bool starts_block(Dynarmic::A32::IREmitter& ir, uint32_t pc) {
  return block_start(ir) == pc;
}

// Instructions already translated into the block (each counts its ticks, see
// UserCallbacks::GetTicksForCode).
inline uint64_t block_ticks(Dynarmic::A32::IREmitter& ir) { return base(ir).block.CycleCount(); }

using HostFunction = void (*)(uint64_t, uint64_t, uint64_t);

// Has the translated code call fn(a, b, c) at this point, every time it runs.
// Caution: the translator ends a block before an instruction whose condition
// differs from the block's once the block holds anything, so a call emitted
// before a conditional first instruction leaves a block that only calls and
// links to itself. Emit before an AL instruction, or not at a block's start.
inline void call_host(Dynarmic::A32::IREmitter& ir, HostFunction fn, uint64_t a, uint64_t b,
                      uint64_t c) {
  auto& e = base(ir);
  e.CallHostFunction(fn, e.Imm64(a), e.Imm64(b), e.Imm64(c));
}

// Has the translated code set FPSCR's N, Z, C and V flags (bits 31:28) to
// the low four bits of value at this point, every time it runs. The store is
// a single write to the JIT's state that no optimisation removes, and a
// memory callback of a later instruction sees it in Jit::Fpscr(). A core
// whose guest cannot run VFP instructions can use the flags as a note from
// the translated code to its callbacks.
inline void set_fpscr_flags(Dynarmic::A32::IREmitter& ir, uint32_t value) {
  ir.SetFpscrNZCV(ir.NZCVFromPackedFlags(ir.Imm32(value << 28)));
}

// Has the translated code set the single-precision VFP register S<n> (Jit::
// ExtRegs()[n]) to value at this point, every time it runs. Only the last
// such write to one register in a block is kept (the JIT drops a write that
// a later one in the block overwrites before anything reads it), so write
// each register at most once per block. A memory callback sees the value.
inline void set_s_register(Dynarmic::A32::IREmitter& ir, unsigned n, uint32_t value) {
  ir.SetExtendedRegister(static_cast<Dynarmic::A32::ExtReg>(n), ir.Imm32(value));
}

// Has the translated code set CPSR's GE flags (bits 19:16) to the low four
// bits of value at this point, every time it runs. ARMv5TE has no GE flags:
// a core that hides them from the guest (its CPSR reads and MRS) can use
// them, like FPSCR's flags, as a note several instructions of a block may
// write, each seen by the memory callbacks that follow it in Jit::Cpsr().
inline void set_ge_flags(Dynarmic::A32::IREmitter& ir, uint32_t value) {
  ir.SetGEFlagsCompressed(base(ir).Imm32((value & 15) << 16));
}

// S<n> as the block under translation finds it (read once, early in the
// block, before anything writes it), to add to with set_s_register_sum.
inline Dynarmic::IR::U32U64 get_s_register(Dynarmic::A32::IREmitter& ir, unsigned n) {
  return ir.GetExtendedRegister(static_cast<Dynarmic::A32::ExtReg>(n));
}

// Has the translated code set S<n> to start + amount at this point, every
// time it runs. As with set_s_register only the block's last write stays,
// and the additions the dropped writes fed go with them: a translation may
// write the sum before each instruction with the amount so far, and the
// block keeps one addition, at the last.
inline void set_s_register_sum(Dynarmic::A32::IREmitter& ir, unsigned n,
                               const Dynarmic::IR::U32U64& start, uint32_t amount) {
  auto& e = base(ir);
  ir.SetExtendedRegister(static_cast<Dynarmic::A32::ExtReg>(n),
                         e.Add(start, Dynarmic::IR::U32U64{e.Imm32(amount)}));
}

// Clears N, Z, C and V at this point.
inline void clear_flags(Dynarmic::A32::IREmitter& ir) { ir.SetCpsrNZCVRaw(base(ir).Imm32(0)); }

}  // namespace dorn::emu::jit_ir
