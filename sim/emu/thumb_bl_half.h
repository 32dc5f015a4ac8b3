// One half of a Thumb BL/BLX pair executed on its own. On ARMv5TE the two
// halves are separate instructions: the prefix leaves the upper part of the
// offset in LR, the suffix branches from LR. The JIT core runs a pair as one
// instruction and comes here when a half runs alone (a breakpoint or a step
// between them, a branch to a suffix, a prefix without its suffix).
#pragma once

#include <cstdint>

namespace tarn::emu {

struct BlHalfResult {
  uint32_t pc;  // the next instruction
  uint32_t lr;
  bool thumb;  // the state at pc
};

// insn is a prefix or a suffix (thumb_is_bl_prefix / thumb_is_bl_suffix) at pc.
BlHalfResult execute_thumb_bl_half(uint16_t insn, uint32_t pc, uint32_t lr);

}  // namespace tarn::emu
