// Which condition flags Thumb instructions write and read, for the JIT core's
// dead-flag hint.
//
// Nearly every Thumb-1 data-processing instruction sets flags, but most set
// only N and Z (MOVS, ANDS, EORS, ...) or N, Z and C (shifts), while ADDS,
// SUBS and the compares set all four. The JIT keeps the flags of the last
// instruction that wrote all four whenever a partial writer follows, since
// their C and V would survive it; in the generator's loops that costs a
// capture of the host's flags several times a step although no instruction
// ever reads those C and V. thumb_carry_overflow_dead() finds the partial
// writers after which C and V are dead within straight-line code: a later
// instruction of the same straight run writes them before anything reads
// them, and nothing in between can end the run or stop the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tarn::emu {

// Flag masks, in the order of CPSR bits 31-28.
inline constexpr uint8_t kFlagN = 8, kFlagZ = 4, kFlagC = 2, kFlagV = 1;
inline constexpr uint8_t kFlagsNZCV = 15;

struct ThumbFlagUse {
  uint8_t writes = 0;  // written whatever the operands
  uint8_t reads = 0;   // read (a conditional branch reads all four)
  bool ends = false;   // may leave straight-line code, trap or stop: the flags are seen
};

// What a 16-bit Thumb instruction does with the flags. Anything that is not a
// plain data-processing, load or store instruction ends straight-line code.
ThumbFlagUse thumb_flag_use(uint16_t insn);

// Whether the instruction at pc writes N and Z but leaves C or V as they were
// (or writes them only for some operands) after an instruction that wrote all
// four, with C and V read by nothing before a later instruction writes both.
// Then C and V may be set to anything before it. block_start is the first
// instruction of the straight run pc is in; code(addr) gives the halfword
// the JIT translates at addr, or nothing where it cannot fetch one.
bool thumb_carry_overflow_dead(uint32_t block_start, uint32_t pc,
                               const std::function<std::optional<uint16_t>(uint32_t)>& code);

}  // namespace tarn::emu
