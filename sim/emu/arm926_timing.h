// The ARM926EJ-S's instruction timings (its ARM9EJ-S core, zero wait states,
// cache hits), by instruction class, for the modelled CPU clock
// (--cpu-model arm926). timing_of() decodes one ARM or Thumb instruction into
// its cycles when it executes alone, the cycles a taken branch adds, the
// register it loads (and the interlock an instruction reading that register
// next pays) and the registers it reads. Thumb instructions cost what the ARM
// instruction they expand to costs. docs/cpu-model.md gives each figure's
// source and what the model leaves out.
#pragma once

#include <cstdint>
#include <span>

namespace tarn::emu {

// Figures the published ARM-state table does not give, named so that each has
// one place and a documented origin (docs/cpu-model.md), and the settable
// memory wait states.
struct Arm926Params {
  uint32_t condition_failed = 1;    // an instruction whose condition fails (a branch not taken)
  uint32_t mul = 2;                 // MUL, MLA (Thumb MUL)
  uint32_t mul_long = 3;            // UMULL, UMLAL, SMULL, SMLAL
  uint32_t mul_flags = 2;           // extra for the S forms (MULS, ...)
  uint32_t mul_halfword = 1;        // SMULxy, SMLAxy, SMULWy, SMLAWy; SMLALxy one more
  uint32_t swp = 2;                 // SWP, SWPB
  uint32_t load_multiple_pc = 4;    // extra for LDM / POP that loads the pc (refill)
  uint32_t store_multiple_one = 2;  // STM of one register; n > 1 registers take n
  uint32_t trap = 3;                // SWI/SVC and an undefined instruction (vector refill)
  uint32_t wait_states = 0;         // extra cycles per data access (word, halfword or byte)
};

struct InstructionTiming {
  uint32_t cycles = 1;       // executed alone; a conditional branch whose condition fails
  uint32_t taken_extra = 0;  // what a conditional branch adds when it passes
  bool branch = false;       // may change the pc (the block ends here)
  bool conditional = false;  // a conditional pc write: passed or not is seen at run time
  uint32_t accesses = 0;     // data words, halfwords or bytes transferred
  uint16_t loads = 0;        // registers loaded, as a mask (bit n: rn)
  uint32_t load_use = 0;     // interlock if the next instruction reads `loads`
  // The interlock instead when the load was of an unaligned word (LDR and
  // Thumb LDR, which rotate it); 0 for every other instruction.
  uint32_t unaligned_load_use = 0;
  uint16_t reads = 0;  // registers read, as a mask
};

InstructionTiming timing_of(uint32_t insn, bool thumb, const Arm926Params& params);

// Cycles of a straight-line sequence (the interlocks between neighbours
// included), its last instruction a branch taken or not. The block cost the
// model charges, and what the table test checks against hand counts.
uint64_t sequence_cycles(std::span<const uint32_t> insns, bool thumb, bool last_taken,
                         const Arm926Params& params);

}  // namespace tarn::emu
