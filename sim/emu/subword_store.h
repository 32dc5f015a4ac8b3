// Executes one byte or halfword store (ARM STRB, STRBT, STRH, SWPB; Thumb
// STRB, STRH) outside the JIT. The JIT core hands these to its decode gate
// as undefined instructions and runs them here, so that a store into the
// word-only window stops the run at the exact instruction, with the
// registers as they were before it.
#pragma once

#include <cstdint>

namespace tarn::emu {

class SubwordStoreCpu {
 public:
  virtual ~SubwordStoreCpu() = default;
  virtual uint32_t reg(unsigned n) const = 0;  // r0-r14
  virtual void set_reg(unsigned n, uint32_t value) = 0;
  // False: the access faulted and the instruction must not complete.
  virtual bool load8(uint32_t addr, uint8_t& value) = 0;
  virtual bool store(uint32_t addr, unsigned size, uint32_t value) = 0;
};

// insn must satisfy arm_is_subword_store / thumb_is_subword_store; pc is its
// address, cpsr gives the condition flags. False when an access faulted;
// registers are then unchanged. The caller moves the pc past the instruction.
bool execute_arm_subword_store(uint32_t insn, uint32_t pc, uint32_t cpsr, SubwordStoreCpu& cpu);
bool execute_thumb_subword_store(uint16_t insn, uint32_t pc, SubwordStoreCpu& cpu);

}  // namespace tarn::emu
