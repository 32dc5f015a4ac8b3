// Where the JIT core's bad access was made, when the JIT runs at full
// speed (not in its exact mode).
//
// A memory callback that finds a bad access asks the JIT to halt, but the
// JIT runs the block on to its end first, and its own pc is stale inside
// linked blocks. So the translation hook gives the instructions of each
// block that access memory numbers in CPSR's GE flags (ARMv5TE has none; the
// core hides them from the guest), the reads and the writes each a number of
// their own: a read takes the number the flags already hold where no earlier
// read of the block has it, and likewise a write, so a number is written
// only where that does not hold (27 times for the 160 accesses of the ISAAC
// loop's block). A word load that does not rotate (LDM, POP) takes a number
// from 12 to 15 and one that does (LDR) a lower one, so the number also
// tells the callbacks how to make an unaligned word read. S31 holds the
// block's start (the block note, dynarmic_core.cpp). The table here maps a
// block's start to those instructions, each with its number and the
// instructions of the block before it, and to the block's length: the
// fault then names its instruction, and the count taken at the block's end
// is brought back to it.
//
// Every memory access the JIT makes itself comes from a block that starts
// unconditionally, where the block note can go: the gate diverts
// conditional ARM instructions that access memory (see
// arm_is_conditional_access), and Thumb blocks never start conditionally.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sim/emu/jit_unaligned.h"

namespace Dynarmic::A32 {
class IREmitter;
}

namespace tarn::emu {

// Instructions the JIT runs that read or write data memory (loads and
// stores of every size, LDM/STM, LDRD/STRD, SWP; Thumb loads, stores, LDMIA,
// STMIA, PUSH, POP). load: the instruction reads (else it writes; SWP does
// both and counts as a read).
bool arm_accesses_memory(uint32_t insn, bool* load = nullptr);
bool thumb_accesses_memory(uint16_t insn, bool* load = nullptr);
// A conditional ARM instruction (condition not AL) that accesses memory.
bool arm_is_conditional_access(uint32_t insn);
// Instructions that may write the pc (branches, BX, BLX, loads and data
// processing into r15; in Thumb a BL prefix stands for its pair).
bool arm_writes_pc(uint32_t insn);
bool thumb_writes_pc(uint16_t insn);

// Whether an unaligned word read in a run rotates (LDR, not LDM or POP),
// from the GE flags at the read: the word loads that do not rotate take
// their numbers from a range of their own, those that do from the rest.
bool site_rotates(uint32_t cpsr);

class FaultSites {
 public:
  struct Site {
    uint32_t pc;
    uint32_t before;  // instructions of the block before it
  };
  struct Found {
    Site site;
    uint32_t length;  // instructions in the block
    bool thumb;
    bool branches;  // its last instruction may write the pc
  };

  // The translation hook's side, for each instruction of a block translated
  // for a run (not a single step): notes the instruction if it accesses
  // memory (load as arm_accesses_memory says; word: what it does with an
  // unaligned word it loads), then its ticks.
  void translating(Dynarmic::A32::IREmitter& ir, bool thumb, uint32_t pc, bool accesses, bool load,
                   bool branches, WordLoad word);
  void counted(uint64_t ticks);
  // Translations dropped: the next translation of a block starts its entry again.
  void clear() {
    blocks_.clear();
    current_ = nullptr;
  }

  // The instruction of the block starting at block_start whose note is in
  // cpsr, given whether the access read; nullopt if the block is unknown or
  // two of its instructions could have made the access.
  std::optional<Found> find(uint32_t block_start, uint32_t cpsr, bool load) const;

 private:
  struct Entry {
    Site site;
    bool load;
    uint8_t note;  // the GE flags at its access
  };
  struct Block {
    std::vector<Entry> sites;
    uint32_t length = 0;
    bool thumb = false;
    bool branches = false;
    uint32_t note = 16;  // the GE flags at this point of the block (16: unknown, at its start)
    uint16_t read_notes = 0, write_notes = 0;  // the numbers its reads and writes have
  };
  std::unordered_map<uint32_t, Block> blocks_;
  Block* current_ = nullptr;  // the block being translated
  uint32_t last_pc_ = 0;      // its last instruction so far, and that one's ticks
  uint32_t last_ticks_ = 0;
};

}  // namespace tarn::emu
