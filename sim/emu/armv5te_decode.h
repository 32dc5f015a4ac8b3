// The ARMv5TE instruction set as an ARM926 decodes it, for the JIT core's
// decode gate: which ARM words and Thumb halfwords are instructions of this
// architecture (anything else takes the undefined-instruction exception),
// and which of them are sub-word stores (checked one by one against the
// word-only window). Written from the architecture's encoding tables; the
// JIT itself knows later architectures and would run their instructions.
#pragma once

#include <cstdint>

namespace tarn::emu {

// An ARM-state word ARMv5TE defines (conditional or unconditional space).
// Coprocessor instructions count as defined: the core decides about them.
bool arm_v5te_defined(uint32_t insn);

// A Thumb halfword that is a 16-bit ARMv5TE instruction. The halves of a
// BL/BLX pair (prefix 11110, suffixes 11111 and 11101) are not: the caller
// checks pairs with thumb_v5te_pair.
bool thumb_v5te_defined(uint16_t insn);
bool thumb_is_bl_prefix(uint16_t insn);
bool thumb_is_bl_suffix(uint16_t insn);  // BL or BLX (bit 0 clear) second half
// A BL/BLX prefix followed by its suffix.
inline bool thumb_v5te_pair(uint16_t first, uint16_t second) {
  return thumb_is_bl_prefix(first) && thumb_is_bl_suffix(second);
}

// Stores of a byte or halfword (STRB, STRBT, STRH, SWPB; Thumb STRB, STRH).
bool arm_is_subword_store(uint32_t insn);
bool thumb_is_subword_store(uint16_t insn);

// Coprocessor instructions (CDP, LDC, STC, MCR, MRC, MCRR, MRRC and their
// unconditional forms). The thread runs in User mode with no coprocessor that
// answers it there (CP15 is privileged), so each is an undefined instruction.
bool arm_is_coprocessor(uint32_t insn);

// Forms ARMv5TE leaves UNPREDICTABLE in User mode, which the emulator refuses
// as undefined on both cores: MRS and MSR of SPSR, data processing with S
// and Rd = r15 (the exception return that copies SPSR), LDM/STM with the S
// bit (^); and MRS into r15, UNPREDICTABLE in every mode.
bool arm_user_mode_unpredictable(uint32_t insn);

// MRS Rd, CPSR (Rd not r15).
bool arm_is_mrs_cpsr(uint32_t insn);

// MSR CPSR, immediate or register.
bool arm_is_msr_cpsr(uint32_t insn);
// The same MSR as User mode executes it: only the flags field (bits 31-24)
// is written; with no flags field it is MOV r0, r0 (a no-op).
uint32_t arm_user_mode_msr(uint32_t insn);

// LDRT, LDRBT, STRT, STRBT: in User mode the same transfers as the
// post-indexed LDR, LDRB, STR, STRB (bit 21 clear), which this returns.
uint32_t arm_user_mode_transfer(uint32_t insn);

// Whether the condition field (bits 31-28, below the unconditional space)
// passes with the flags of cpsr.
bool arm_condition_passed(uint32_t insn, uint32_t cpsr);

// Always-undefined encodings the gate hands the JIT in their place.
inline constexpr uint32_t kArmUndefined = 0xE7F000F0;
inline constexpr uint16_t kThumbUndefined = 0xDE00;

}  // namespace tarn::emu
