// The JIT core's word, halfword and doubleword transfers, made in the JIT's
// own code so that they follow the unaligned rule (unaligned_access.h) while
// the JIT reaches memory through its fastmem.
//
// The decode gate hands the JIT a no-op in place of each such instruction,
// and the translation hook emits the instruction in IR just before it: the
// address, the access, the registers and the base's write-back, the flags
// left alone. The no-op counts the instruction's tick.
//
// A single transfer (LDR, STR, LDRH, LDRSH) is made at its address as made
// with address[1:0] also added into bits 31:30 (a halfword's bit 0 into
// bit 31): an aligned address is itself,
// an unaligned one lands in another quarter of the address space, which the
// JIT's view of memory leaves empty while everything the guest can reach
// lies in the lowest quarter (flip_fits). The access then faults in the
// host and comes to the memory callbacks, which undo the flip
// (flipped_address) and make it as the ARM926 does: so the common, aligned
// access costs one host instruction (a multiply) more than the JIT's own.
// The flip is a bijection of the 32-bit space, so some unaligned addresses
// far above the mapped memory land on mapped memory in the lowest quarter
// (0xD0000001 on 0x10000001, 0xC0000001 on 0x00000001) and are served
// there instead of faulting: which is why this path is an option, not the
// default (no 32-bit map can both keep aligned addresses and send every
// unaligned one away from the mapped memory).
//
// The others (LDM, STM, PUSH, POP, LDRD, STRD), and the single ones too
// where the guest reaches another quarter, are made at the address rounded
// down, which the callbacks would take for the address as made: so the code
// first stores the address as made to the emulator's note page, a reserved
// page no image maps (memory_map.h), and clears it after. A store is the one
// note the JIT keeps however many a block holds; it drops all but the last
// write of a register or flag. The note page is in the JIT's view of memory
// and so, unlike the rest of what is reserved, reads and writes there do
// not fault.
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
#include <vector>

#include "sim/emu/memory_map.h"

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

// Emits t, the instruction at pc, which must not load r15; its single
// transfers flipped where flip is set, else noted.
void emit_transfer(Dynarmic::A32::IREmitter& ir, const Transfer& t, uint32_t pc, bool flip);

// Whether everything the guest can reach (the ranges given) lies in the
// lowest quarter of the address space, so that flipped accesses fault.
bool flip_fits(const std::vector<AddressRange>& reachable);
// The address as made of a flipped single access of size 2 or 4 the
// callbacks see at `at` (unaligned there).
uint32_t flipped_address(uint32_t at, unsigned size);

// Before a Thumb POP with pc (at pc) handed to the JIT: notes the stack
// pointer in S<note> and pc in S<note - 1> and, when the stack pointer is
// unaligned, points it at trap (see the top).
void emit_pop_guard(Dynarmic::A32::IREmitter& ir, uint32_t pc, uint32_t trap, unsigned note);

// The notes the translated code leaves in the note page (memory_map.h):
// the noted transfer's address as made (0: none; a big-endian word at its
// start), and the guard's flag (nonzero when it sent a POP's words to the
// trap; the byte at +4).
struct TransferNotes {
  uint32_t address;
  uint8_t guard;
};

// The address as made of a callback's aligned access of size 2 or 4,
// reached at `at`, from the note (each word of a multiple transfer is as
// far from its first as made).
uint32_t noted_address(uint32_t at, unsigned size, uint32_t note);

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
