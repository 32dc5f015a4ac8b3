// The notes the JIT core's translation leaves for its unaligned word reads.
#include "sim/emu/jit_unaligned.h"

#include "sim/emu/jit_ir.h"
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

// FPSCR's flags, bits 31:28, as the note: the reset value 0 reads as a
// rotating load.
constexpr uint32_t kPlainNote = 1;

bool arm_is_ldm(uint32_t i) { return (i >> 28) != 0xF && ((i >> 25) & 7) == 4 && ((i >> 20) & 1); }

}  // namespace

WordLoad arm_word_load(uint32_t insn) {
  if (arm_is_ldm(insn)) return WordLoad::kPlain;
  if (arm_loads_rotated_word(insn) && !arm_is_swp(insn)) return WordLoad::kRotated;
  return WordLoad::kNone;
}

WordLoad thumb_word_load(uint16_t insn) {
  if ((insn >> 11) == 0b11001 || (insn >> 9) == 0b1011110) return WordLoad::kPlain;  // LDMIA, POP
  return thumb_loads_rotated_word(insn) ? WordLoad::kRotated : WordLoad::kNone;
}

bool arm_is_conditional_word_load(uint32_t insn) {
  return (insn >> 28) < 0xE && arm_word_load(insn) != WordLoad::kNone;
}

void WordLoadNotes::before(Dynarmic::A32::IREmitter& ir, uint32_t pc, WordLoad kind) {
  if (dorn::emu::jit_ir::starts_block(ir, pc)) {
    block_ = pc;
    last_ = WordLoad::kNone;
  }
  if (kind == WordLoad::kNone || (kind == last_ && block_ == dorn::emu::jit_ir::block_start(ir))) {
    return;
  }
  dorn::emu::jit_ir::set_fpscr_flags(ir, kind == WordLoad::kPlain ? kPlainNote : 0);
  block_ = dorn::emu::jit_ir::block_start(ir);
  last_ = kind;
}

bool noted_load_rotates(uint32_t fpscr) { return (fpscr >> 28) != kPlainNote; }

}  // namespace tarn::emu
