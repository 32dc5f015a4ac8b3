// The JIT core's word, halfword and doubleword transfers, made in the JIT's
// own code so that they follow the unaligned rule (unaligned_access.h) while
// the JIT reaches memory through its fastmem.
//
// The decode gate hands the JIT a no-op in place of each such instruction,
// and the translation hook emits the instruction in IR just before it: the
// address, the access at the address rounded down, a loaded word rotated by
// 8 x address[1:0], the registers and the base's write-back, the flags left
// alone. The no-op counts the instruction's tick.
//
// The memory callbacks see only the rounded-down address of an access the
// fastmem could not make (a fault, the bus register page, a closed page),
// but judge it at the address as made: so before each transfer's accesses
// the code stores that address to the emulator's note page, a reserved page
// no image maps (memory_map.h). A store is the one note the JIT keeps
// however many a block holds; it drops all but the last write of a register
// or flag. The note page is in the JIT's memory view and so, unlike the
// rest of what is reserved, reads and writes there do not fault.
//
// Left out, and so run by the JIT as they are: what the architecture leaves
// UNPREDICTABLE here (a write-back base that is also loaded, r15 as a
// write-back base or register offset, an empty register list), and byte
// accesses, which have no alignment. Loads into r15 leave the block: ARM
// ones are diverted and run by the core (execute_load), and a Thumb POP with
// pc runs in the JIT behind a guard that sends an unaligned stack pointer's
// words to a trap page, after which the core makes the POP itself.
#pragma once

#include <cstdint>
#include <optional>

namespace Dynarmic::A32 {
class IREmitter;
}

namespace tarn::emu {

struct Transfer {
  enum Kind : uint8_t { kLoad, kStore, kLoadMultiple, kStoreMultiple };
  Kind kind = kLoad;
  bool thumb = false;
  uint8_t size = 4;   // single: 2, 4, or 8 (a register pair, LDRD/STRD)
  bool sign = false;  // LDRSH
  uint8_t rn = 0;
  uint8_t rd = 0;     // single
  uint16_t list = 0;  // multiple
  bool add = true;    // U: offset added, or words above the base
  bool pre = true;    // single: the offset applies before the access; multiple: IB or DB
  bool writeback = false;
  bool reg_offset = false;
  uint8_t rm = 0, shift = 0, shift_imm = 0;  // Rm, LSL/LSR/ASR/ROR, amount as encoded
  uint32_t imm = 0;

  bool multiple() const { return kind == kLoadMultiple || kind == kStoreMultiple; }
  bool loads() const { return kind == kLoad || kind == kLoadMultiple; }
  bool loads_pc() const {
    return kind == kLoad ? rd == 15 : kind == kLoadMultiple && (list & 0x8000);
  }
};

// The transfer an encoding makes (any condition), or none where it is not
// one of those above.
std::optional<Transfer> arm_transfer(uint32_t insn);
std::optional<Transfer> thumb_transfer(uint16_t insn);

// What the gate hands the JIT in place of t: a move of a register to
// itself, one that t writes where it writes one, so that the JIT drops it.
uint32_t arm_nop_for(const Transfer& t);
uint16_t thumb_nop_for(const Transfer& t);

// Emits t, the instruction at pc, which must not load r15.
void emit_transfer(Dynarmic::A32::IREmitter& ir, const Transfer& t, uint32_t pc);

// Before a Thumb POP with pc (at pc) handed to the JIT: notes the stack
// pointer in S<note> and pc in S<note - 1> and, when the stack pointer is
// unaligned, points it at trap (see the top).
void emit_pop_guard(Dynarmic::A32::IREmitter& ir, uint32_t pc, uint32_t trap, unsigned note);

// The notes the translated code leaves in the first bytes of the note page
// (memory_map.h): the last transfer's address as made, as its low byte x 8
// (address[1:0] is all a callback lacks), and the guard's flag (nonzero
// when it sent a POP's words to the trap).
struct TransferNotes {
  uint8_t address;
  uint8_t guard;
};

// The address as made of a callback's access of size 2 or 4, reached at
// `at` (each word of a multiple transfer is as far from its first as made).
// The JIT's own accesses (the guarded POP, and what is not made here) leave
// no note of their own, but all are aligned but an UNPREDICTABLE form's.
uint32_t noted_address(uint32_t at, unsigned size, uint8_t note);

// The core's side, for the loads into r15 it makes itself.
class TransferCpu {
 public:
  virtual ~TransferCpu() = default;
  virtual uint32_t reg(unsigned n) const = 0;  // r0-r14, and kCpsr
  virtual void set_reg(unsigned n, uint32_t value) = 0;
  // False: the access faulted (and was reported).
  virtual bool read_word(uint32_t at, uint32_t as_made, uint32_t& value) = 0;
  // r15 from a load: bit 0 selects Thumb, an ARM address is rounded down.
  virtual void load_pc(uint32_t value) = 0;
};

// Runs t, a load into r15, at pc with its base register's value `base`.
// False when an access faulted; no register has changed then.
bool execute_load(const Transfer& t, uint32_t pc, uint32_t base, TransferCpu& cpu);

}  // namespace tarn::emu
