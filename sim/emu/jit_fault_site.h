// Where the JIT core's bad access was made, and how many instructions ran
// before it, when the JIT runs at full speed (not in its exact mode).
//
// A memory callback that finds a bad access asks the JIT to halt, but the
// JIT runs the block on to its end first, and on through blocks linked to
// it (round a loop, into a function and back) until its slice of
// instructions is spent or it leaves them; its own pc is stale meanwhile.
// So the translation hook leaves three notes in the translated code:
// - each instruction of a block that accesses memory has a number in
//   CPSR's GE flags when it runs (ARMv5TE has no GE flags; the core hides
//   them from the guest). Reads and writes are numbered apart: a read takes
//   the number the flags already hold where no earlier read of the block
//   has it, and likewise a write, so a number is written only where that
//   does not hold (27 times for the 160 accesses of the ISAAC loop's
//   block). A word load that does not rotate (LDM, POP) takes a number from
//   12 to 15 and one that does (LDR) a lower one, so the number also tells
//   the callbacks how to make an unaligned word read (site_rotates);
// - S31 holds the running block's start (kBlockNote);
// - S30 (kTickNote) adds up the instructions of the blocks run: each block
//   adds its own, so the JIT's count and the notes' sum grow together.
// The table here maps a block's start to its accessing instructions, each
// with the instructions of the block before it: the fault then names its
// instruction, and where every instruction the run counted is in S30, the
// sum since the fault tells how many ran after it.
//
// The JIT makes a block of each run of ARM instructions with one
// condition: a conditional one after unconditional ones starts a block of
// its own, which passes over its conditional part when the condition
// fails, and nothing can be put in front of its first instruction. Its
// conditional part is counted instead by the block whose end leads into it
// (which always goes on there: by falling through, or by an unconditional B
// or BL), and the rest, run only where the condition passes, by a note
// inside it. A conditional block entered otherwise (a conditional branch or
// a return to a conditional instruction) leaves the sum short, and
// the count is then placed only where the JIT provably stopped soon after
// the fault (see DynarmicCore::place_fault).
//
// Every memory access the JIT makes itself comes from a noted block: the
// gate diverts conditional ARM instructions that access memory (see
// arm_is_conditional_access), so an access in a conditional block is in
// its unconditional rest, where S31 is written; Thumb blocks never start
// conditionally.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
  static constexpr unsigned kBlockNote = 31;  // S31: the running block's start
  static constexpr unsigned kTickNote = 30;   // S30: the sum of the instructions of blocks run

  // An ARM word at an address as the JIT will run it, or nothing where no
  // code can be fetched.
  using ArmCode = std::function<std::optional<uint32_t>(uint32_t addr)>;

  FaultSites();
  ~FaultSites();
  FaultSites(const FaultSites&) = delete;
  FaultSites& operator=(const FaultSites&) = delete;

  struct Site {
    uint32_t pc;
    uint32_t before;  // instructions of the block before it
  };
  struct Found {
    Site site;
    uint32_t length;  // instructions in the block
    bool thumb;
    bool branches;  // its last instruction may write the pc
    // What the block adds to S30, and whether it has added it by the
    // time the site makes its access; the block's instructions the block
    // before it added (a conditional block's conditional part).
    uint32_t adds;
    bool added;
    uint32_t counted_before;
  };

  // The translation hook's side, for each instruction of a block translated
  // for a run (not a single step): leaves the notes and keeps the
  // instruction if it accesses memory (load as arm_accesses_memory says;
  // word_load: what it does with an unaligned word it loads). word: the
  // instruction as the JIT runs it (in Thumb state its first halfword);
  // code: the ARM words after it, for a block that leads into a
  // conditional one.
  void translating(Dynarmic::A32::IREmitter& ir, bool thumb, uint32_t pc, uint32_t word,
                   bool accesses, bool load, WordLoad word_load, bool branches,
                   const ArmCode& code);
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
  // The instructions the block at block_start added for conditional blocks
  // after it that did not run because the JIT stopped at pc, the start of
  // one of them.
  uint32_t not_run(uint32_t block_start, uint32_t pc) const;

 private:
  struct Entry {
    Site site;
    bool load;
    uint8_t note;  // the GE flags at its access
  };
  struct Chained {
    uint32_t start;         // a conditional block after one that counted it
    uint32_t instructions;  // of its conditional part
  };
  struct Block {
    std::vector<Entry> sites;
    std::vector<Chained> chain;
    uint32_t length = 0;
    bool thumb = false;
    bool branches = false;
    uint32_t adds = 0;  // S30's last addition, made before the instruction at adds_at
    uint32_t adds_at = 0;
    uint32_t conditional = 0;  // instructions of the conditional part
    uint32_t note = 16;  // the GE flags at this point of the block (16: unknown, at its start)
    uint16_t read_notes = 0, write_notes = 0;  // the numbers its reads and writes have
  };
  // How the JIT is taking in the ARM block being translated: an
  // unconditional block, or a conditional one in its conditional part or
  // the unconditional rest after it.
  enum class Part { kUnconditional, kConditional, kRest };
  // The instructions of the conditional blocks the JIT runs one after the
  // other from the conditional instruction at addr, whether their
  // conditions pass or fail.
  static uint32_t conditional_run(uint32_t addr, const ArmCode& code, std::vector<Chained>& chain);
  // The same for the conditional blocks at the target of an unconditional
  // B or BL, which the block it ends counts.
  static uint32_t branch_target_run(uint32_t pc, uint32_t insn, const ArmCode& code,
                                    std::vector<Chained>& chain);
  // Has the block set S30 to its start value + amount before the
  // instruction at pc (the block's last such write is the one that stays).
  void note_sum(Dynarmic::A32::IREmitter& ir, uint32_t pc, uint32_t amount,
                std::vector<Chained> chain = {});

  std::unordered_map<uint32_t, Block> blocks_;
  Block* current_ = nullptr;  // the block being translated
  uint32_t last_pc_ = 0;      // its last instruction so far, and that one's ticks
  uint32_t last_ticks_ = 0;
  bool taken_back_ = false;  // the last instruction ends the block untranslated
  Part part_ = Part::kUnconditional;
  uint32_t condition_ = 0;
  struct SumStart;  // S30 as the block under translation found it, once read
  std::unique_ptr<SumStart> sum_start_;
};

}  // namespace tarn::emu
