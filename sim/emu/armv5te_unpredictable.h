// The register and operand choices ARMv5TE leaves UNPREDICTABLE in every
// mode, which the emulator refuses as undefined instructions on both cores:
// a real ARM926 does something with each, but nothing the architecture or
// its manual promises, so a program that relies on one is told so rather
// than given one engine's guess. The forms only User mode makes
// UNPREDICTABLE are armv5te_decode.h's arm_user_mode_unpredictable.
#pragma once

#include <cstdint>

namespace tarn::emu {

// ARM state, a word arm_v5te_defined accepts:
// - r15 as a register of a register-shifted data-processing operand, of a
//   multiply (any), of CLZ, QADD/QSUB/QDADD/QDSUB, SWP/SWPB, of BLX's Rm,
//   MSR's Rm, or as the index register of a load or store;
// - MUL/MLA with Rd = Rm; the long multiplies and SMLALxy with RdHi = RdLo,
//   and the long multiplies with either equal to Rm;
// - SWP/SWPB with Rn = Rd or Rn = Rm;
// - a load or store with writeback whose base is r15, its Rd (LDRD/STRD:
//   either of the pair) or its index register;
// - LDRB, STRB, LDRH, STRH, LDRSB, LDRSH with Rd = r15;
// - LDRD/STRD with an odd Rd or Rd = r14, LDRD with an index register in
//   the pair;
// - LDM/STM with an empty list or base r15; LDM with writeback and the base
//   in the list; STM with writeback and the base in the list but not lowest.
bool arm_unpredictable(uint32_t insn);

// Thumb state, a halfword thumb_v5te_defined accepts:
// - ADD, CMP, MOV (high registers) with two low registers; CMP with r15;
// - BX, BLX with bits 2-0 not zero; BLX with Rm = r15;
// - MUL with Rd = Rm;
// - LDMIA, STMIA, PUSH, POP with an empty list; STMIA with the base in the
//   list but not lowest.
bool thumb_unpredictable(uint16_t insn);

}  // namespace tarn::emu
