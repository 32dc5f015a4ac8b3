// Loads whose value the JIT would drop. dynarmic keeps only a block's last
// write of a register and of each flag, then drops what computed a value
// nothing reads, loads included: so `ldr r0, [r1]; mov r0, #0` makes no
// access, and a bad r1 no abort, where the ARM926 aborts; so does a load
// whose value only feeds such a computation (`add r2, r0, #1` with r2 and
// r0 both written later, `cmp r0, #0` with the flags set again). The decode
// gate diverts such a load, which then runs in a step of its own (a block
// of one instruction, whose write stands).
//
// The scan takes the rest of the block the JIT would translate after the
// load, up to where that block ends (a write of the pc, a conditional ARM
// instruction, an instruction the gate diverts, a kernel call, an unmapped
// word) or what the scan does not model (what the gate diverts, mostly),
// and works backwards from there, where everything is live: an instruction
// stays if it stores (or writes Q) or writes a register or flag still live,
// and only the ones that stay read. A later load that would be diverted
// itself ends the block where it stands. A value overwritten only beyond
// kDeadLoadScanLimit instructions is taken as live.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace tarn::emu {

// The instruction at an address as the gate hands it to the JIT (a halfword
// in Thumb state), or nothing where no code can be fetched.
using GatedCode = std::function<std::optional<uint32_t>(uint32_t addr)>;

inline constexpr unsigned kDeadLoadScanLimit = 4096;

// The registers (bit n: rn, pc left out) the load insn writes with loaded
// values; 0 for any other instruction.
uint16_t arm_loaded_registers(uint32_t insn);
uint16_t thumb_loaded_registers(uint16_t insn);

// Whether a load loads a register the code after it writes before reading,
// with what is live after each instruction kept from one load's scan for the
// next: the loads of one long straight run (an unrolled loop) cost one scan
// between them. clear() whenever the code the gate hands over may have
// changed (a breakpoint, a store over code, the block events switched).
class DeadLoads {
 public:
  // The load at pc (insn).
  bool dead(uint32_t pc, uint32_t insn, bool thumb, const GatedCode& code);
  void clear() { live_after_.clear(); }

 private:
  struct Live {
    uint16_t registers;  // bit n: rn
    uint8_t flags;       // N Z C V Q, bits 0-4
  };
  std::unordered_map<uint64_t, Live> live_after_;  // by address << 1 | Thumb
};

}  // namespace tarn::emu
