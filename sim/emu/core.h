// The CPU core behind the emulator: the small interface two backends
// implement (Unicorn, an independent cross-check, and the dynarmic JIT, the
// default), and what a core asks of the emulator that owns it.
//
// A core executes instructions and nothing else. It stops and returns to the
// emulator's run loop at every trap (undefined instruction, SVC, breakpoint),
// when its instruction budget is spent, when it is halted, and at the end of
// the program; the emulator serves the trap and runs it again. Only accesses
// that must be answered inside an instruction (the bus register, bad
// accesses) call back into the emulator, through CoreHost.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "sim/emu/block_observer.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/memory_map.h"
#include "sim/emu/watchpoints.h"

namespace tarn::emu {

inline constexpr unsigned kCpsr = 16;  // register number of CPSR for Core::reg

// The state the program's thread starts in, the same on both cores: User mode
// (a kernel's thread runs unprivileged), ARM state (the entry's Thumb bit is
// set from its address), NZCV and Q clear, IRQ and FIQ not masked (the model
// raises neither). Reads of CPSR show only the ARMv5TE bits.
inline constexpr uint32_t kThreadResetCpsr = 0x10;
// The CPSR bits ARMv5TE defines: N Z C V Q, I F T and the mode.
inline constexpr uint32_t kCpsrDefinedBits = 0xF80000FF;

// A memory access the map does not allow.
enum class FaultKind {
  kWindowStore,    // byte or halfword store into the word-only window
  kReadOnlyWrite,  // store into the image's code or constants
  kUnmappedRead,
  kUnmappedWrite,
  kProtected,           // any other access the page permissions refuse
  kFetchUnmapped,       // instruction fetch outside the mapped image
  kFetchNonExecutable,  // instruction fetch from data
  kBusRead,             // not a 32-bit aligned access of the bus register page
  kBusWrite,
};

struct MemoryFault {
  FaultKind kind;
  uint32_t addr;
  unsigned size;
  // The pc of the faulting instruction where the core knows it exactly.
  std::optional<uint32_t> pc;
  // Otherwise the running block (pc, and its size in bytes if known) and
  // whether the registers are those at the access (so the instruction that
  // made it can be found in the block).
  uint32_t block_pc = 0;
  uint32_t block_size = 0;
  bool registers_current = false;
  // Once the run has stopped: whether instructions() counts to the faulting
  // instruction (it included), and whether the registers are those before it
  // (the JIT core at full speed runs the rest of the block first).
  bool counted = true;
  bool registers_before = true;
};

class CoreHost {
 public:
  virtual ~CoreHost() = default;
  virtual uint32_t bus_read(uint32_t addr) = 0;
  virtual void bus_write(uint32_t addr, uint32_t value) = 0;
  // A bad access; true: the run ends and the core stops (false only for a
  // window store in lenient mode, which then goes ahead).
  virtual bool memory_fault(const MemoryFault& fault) = 0;
};

// Why Core::run returned.
struct CoreStop {
  enum Kind {
    kBudget,      // the instruction budget is spent
    kHalted,      // Core::halt
    kUndefined,   // an undefined instruction at pc (not executed)
    kSvc,         // an SVC; pc is the address after it
    kBreakpoint,  // a breakpoint at pc (not executed)
    kWatch,       // the instruction at pc hit a watchpoint (Core::watch_hit); not executed
    kException,   // another CPU exception at pc (what names it)
    kFault,       // CoreHost::memory_fault ended the run
    kReturned,    // the program returned to kReturnAddress
    kError,       // the engine failed (what says why)
  };
  Kind kind;
  uint32_t pc = 0;
  std::string what;
};

// The memory the emulator maps, the same for both cores.
inline constexpr unsigned kRead = 1, kWrite = 2, kExec = 4;
struct Mapping {
  AddressRange range;
  unsigned permissions;
};
struct MemoryLayout {
  std::vector<Mapping> mappings;  // page-aligned, disjoint (the bus page excluded)
  // Read-only sections sharing a writable page with data; a store there is a
  // fault even though the page is writable.
  std::vector<AddressRange> guarded;
  const ElfImage* image = nullptr;  // its segments' contents are loaded
};
MemoryLayout layout_of(const ElfImage& image);

struct CoreOptions {
  // Every bad access names the exact pc of its instruction (dynarmic: slower).
  bool exact_faults = false;
  // dynarmic: how the JIT reaches memory. By default through fastmem with
  // the host's alignment check on (host_alignment_check.h), every unaligned
  // access through the callbacks (jit_unaligned.h). page_table_memory: the
  // JIT's page table with its misalignment detection, exact too and slower
  // (also used where the host cannot check alignment, in exact mode and with
  // a block observer). fast_memory: fastmem with unaligned accesses as the
  // host makes them. ir_memory: fastmem with the word, halfword and
  // doubleword transfers made in its IR (jit_word_access.h), not exact for a
  // wild unaligned pointer far above the mapped memory (see there); kept to
  // measure against.
  bool fast_memory = false;
  bool ir_memory = false;
  bool page_table_memory = false;
  // dynarmic: clears the flags where C and V are dead (thumb_flags.h), so the
  // JIT drops its copies of them. Off only to measure what it saves.
  bool dead_flag_hints = true;
};

class Core {
 public:
  virtual ~Core() = default;
  virtual const char* name() const = 0;

  // r0-r15 and kCpsr. Writing r15 sets where the next run starts (the
  // state is CPSR's T bit).
  virtual uint32_t reg(unsigned n) const = 0;
  virtual void set_reg(unsigned n, uint32_t value) = 0;

  // Mapped memory in address order, whatever its permissions (the bus page
  // excluded); writes drop any code translated from the bytes written.
  virtual bool read(uint32_t addr, std::span<uint8_t> out) const = 0;
  virtual bool write(uint32_t addr, std::span<const uint8_t> data) = 0;

  // Runs from the current pc and state until a stop; at most about budget
  // instructions (exactly one when budget is 1: a single step). A breakpoint
  // at the first instruction is passed over (so a resume from it goes on).
  virtual CoreStop run(uint64_t budget) = 0;
  // Whether a run never passes its budget: it stops short of it rather than
  // begin a block that would (possibly with no instruction run, when the
  // first block is longer than the budget). Otherwise a run may pass its
  // budget by the rest of a block.
  virtual bool exact_budget() const { return false; }
  // A run that must end at its budget exactly where it can (a single step,
  // a count to stand at): on a core with exact budgets it runs the part of
  // the block that fits too, which costs more than stopping short.
  virtual CoreStop run_exact(uint64_t budget) { return run(budget); }
  // Instructions executed so far (a trap counts as one).
  virtual uint64_t instructions() const = 0;
  // Stops a run soon; may be called from another thread or a signal handler.
  virtual void halt() = 0;

  virtual void set_breakpoint(uint32_t addr, bool on) = 0;
  // The data watchpoints (watchpoints.h), or null for none; the set is the
  // caller's and is given again after every change. With watchpoints the
  // core may run slower; without, as fast as ever.
  virtual void set_watchpoints(const WatchSet* set) = 0;
  // The hit of the last kWatch stop.
  virtual WatchHit watch_hit() const = 0;

  // After a fork: gives this process guest memory of its own, with the same
  // contents, for a core whose memory a forked process would share (a
  // snapshot of the process must not change as this one runs on).
  virtual Result<void> own_memory() { return {}; }

  // Hands every block the core runs to the observer (the profile), counted as
  // instructions() counts it; null stops that. False when the core cannot.
  virtual bool observe_blocks(BlockObserver* observer) {
    (void)observer;
    return false;
  }
};

// A core with the layout mapped and the image loaded; kExitCpuFault with the
// reason when the engine cannot be started or the layout mapped.
Result<std::unique_ptr<Core>> make_unicorn_core(const MemoryLayout& layout, CoreHost& host,
                                                const CoreOptions& options);
Result<std::unique_ptr<Core>> make_dynarmic_core(const MemoryLayout& layout, CoreHost& host,
                                                 const CoreOptions& options);

}  // namespace tarn::emu
