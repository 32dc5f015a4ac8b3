// Which loads rotate, from the ARMv5TE encoding tables.
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {

bool arm_loads_rotated_word(uint32_t i) {
  if ((i >> 28) == 0xF) return false;
  // LDR, LDRT: 01 I P U 0 W 1 (the register form has bit 4 clear).
  if (((i >> 26) & 3) == 1 && ((i >> 22) & 1) == 0 && ((i >> 20) & 1) == 1) {
    return ((i >> 25) & 1) == 0 || ((i >> 4) & 1) == 0;
  }
  return arm_is_swp(i);
}

bool arm_is_swp(uint32_t i) {
  // SWP: cond 0001 0000 Rn Rd 0000 1001 Rm
  return (i >> 28) != 0xF && ((i >> 20) & 0xFF) == 0x10 && ((i >> 4) & 0xFF) == 0x09;
}

bool execute_arm_swp(uint32_t i, SwapCpu& cpu) {
  uint32_t addr = cpu.reg((i >> 16) & 15);
  uint32_t old = 0;
  if (!cpu.load_word(aligned_address(addr, 4), old) ||
      !cpu.store_word(aligned_address(addr, 4), cpu.reg(i & 15))) {
    return false;
  }
  cpu.set_reg((i >> 12) & 15, rotated_word(old, addr));
  return true;
}

bool thumb_loads_rotated_word(uint16_t i) {
  return (i >> 11) == 0b01101 ||   // LDR Rd, [Rn, #imm]
         (i >> 9) == 0b0101100 ||  // LDR Rd, [Rn, Rm]
         (i >> 11) == 0b10011;     // LDR Rd, [SP, #imm]
}

}  // namespace tarn::emu
