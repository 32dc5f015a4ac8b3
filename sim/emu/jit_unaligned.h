// The JIT core's share of the unaligned rule (unaligned_access.h).
//
// The JIT runs in its page-table mode with misalignment detection, so every
// unaligned access reaches the core's memory callbacks, which make it at the
// address rounded down. Only an unaligned word read needs its instruction:
// LDR, LDRT and Thumb LDR rotate the word, a word of LDM or POP does not.
// In a run the fault notes' number at the access says which of the two it
// is (jit_fault_site.h, site_rotates). Steps and the exact mode leave no
// fault notes, so there the translation hook notes it, just before each
// instruction that loads words, in FPSCR's flags: a store of five host
// instructions, invisible to the guest, which cannot run VFP instructions
// (the decode gate refuses them). The read callback reads the note back.
//
// Nothing can be emitted before a conditional instruction that starts its
// block (the translator would end the block there, see jit_ir.h), so the
// gate diverts conditional ARM word loads; the core runs one whose condition
// passes as its unconditional form, in a step of its own (see
// dynarmic_core.cpp).
#pragma once

#include <cstdint>

namespace Dynarmic::A32 {
class IREmitter;
}

namespace tarn::emu {

enum class WordLoad { kNone, kRotated, kPlain };

// What the instruction does with an unaligned word it loads (LDRD's two
// words come as one 64-bit read and need no note; SWP runs outside the JIT).
WordLoad arm_word_load(uint32_t insn);
WordLoad thumb_word_load(uint16_t insn);

// An ARM word load with a condition other than AL: the gate diverts it.
bool arm_is_conditional_word_load(uint32_t insn);

// The translation hook's side: notes kind for the word reads of the
// instruction at pc, translated next. A note stands until the next, so one
// is emitted only where the block's last note differs (every block starts
// unknown: it may be entered after any other).
class WordLoadNotes {
 public:
  void before(Dynarmic::A32::IREmitter& ir, uint32_t pc, WordLoad kind);

 private:
  uint32_t block_ = 0;
  WordLoad last_ = WordLoad::kNone;
};

// Whether an unaligned word read rotates, from the JIT's FPSCR at the read.
bool noted_load_rotates(uint32_t fpscr);

}  // namespace tarn::emu
