// What an ARM926 (ARMv5TE, alignment checking off as at reset) does with a
// word or halfword access whose address is not a multiple of its size, one
// rule for both cores:
// - LDR, LDRT and SWP load the word at the address rounded down to a word,
//   rotated right by 8 x address[1:0];
// - every other word access (STR, STRT, the store of SWP, LDM, STM, PUSH,
//   POP, each word of LDRD and STRD) uses the word at the address rounded
//   down: address[1:0] are ignored;
// - halfword accesses (LDRH, LDRSH, STRH: UNPREDICTABLE in the architecture)
//   use the halfword at the address rounded down to a halfword.
// The word-only window sees the access as made, at the rounded-down address
// (an unaligned STR is a whole-word store). The bus register page still
// takes aligned 32-bit accesses only: any other is refused there.
#pragma once

#include <cstdint>

namespace tarn::emu {

// The instruction loads its word rotated (ARM LDR, LDRT, SWP; Thumb LDR).
bool arm_loads_rotated_word(uint32_t insn);
bool thumb_loads_rotated_word(uint16_t insn);

// The address an access of size bytes at addr actually reaches.
constexpr uint32_t aligned_address(uint32_t addr, unsigned size) {
  return size == 1 ? addr : size == 2 ? addr & ~1u : addr & ~3u;
}

// A rotated load's value from the aligned word at the address rounded down.
constexpr uint32_t rotated_word(uint32_t aligned_word, uint32_t addr) {
  unsigned r = 8 * (addr & 3);
  return r == 0 ? aligned_word : aligned_word >> r | aligned_word << (32 - r);
}

// SWP Rd, Rm, [Rn] (word) by the rule above, for a core whose engine cannot
// run it unaligned: a rotated load, then Rm stored at the word rounded down.
class SwapCpu {
 public:
  virtual ~SwapCpu() = default;
  virtual uint32_t reg(unsigned n) const = 0;  // r0-r14
  virtual void set_reg(unsigned n, uint32_t value) = 0;
  // False: the access faulted (and was reported); the swap must not complete.
  virtual bool load_word(uint32_t aligned_addr, uint32_t& value) = 0;
  virtual bool store_word(uint32_t aligned_addr, uint32_t value) = 0;
};
bool arm_is_swp(uint32_t insn);
// insn satisfies arm_is_swp; its condition has passed. False when an access
// faulted; registers are then unchanged.
bool execute_arm_swp(uint32_t insn, SwapCpu& cpu);

}  // namespace tarn::emu
