// Loads whose value the JIT would drop. dynarmic keeps only a block's last
// write of a register, and then drops a load whose value nothing reads: so
// `ldr r0, [r1]; mov r0, #0` makes no access, and a bad r1 no abort, where
// the ARM926 aborts. The decode gate diverts such a load, which then runs in
// a step of its own (a block of one instruction, whose write stands).
//
// A load is dead here when a register it loads is written, before anything
// reads it, by a later instruction of the straight run of code after it
// that the JIT would translate into the same block. The scan stops, taking
// the value as live, at whatever it does not model: a branch or other write
// of the pc, a conditional ARM instruction (the JIT starts a block there), an
// instruction the gate diverts, a kernel call, an unmapped word, or after
// kScanLimit instructions. Erring that way leaves a load as the JIT makes it;
// the other way would only divert a load needlessly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tarn::emu {

// The instruction at an address as the gate hands it to the JIT (a halfword
// in Thumb state), or nothing where no code can be fetched.
using GatedCode = std::function<std::optional<uint32_t>(uint32_t addr)>;

inline constexpr unsigned kDeadLoadScanLimit = 32;

// The registers (bit n: rn, pc left out) the load insn writes with loaded
// values; 0 for any other instruction.
uint16_t arm_loaded_registers(uint32_t insn);
uint16_t thumb_loaded_registers(uint16_t insn);

// Whether the load at pc (insn) loads a register the code after it writes
// before reading.
bool load_result_dead(uint32_t pc, uint32_t insn, bool thumb, const GatedCode& code);

}  // namespace tarn::emu
