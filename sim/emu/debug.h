// What a debugger (the GDB server) gets from the emulator, on either core.
// The contract of Emulator's debug methods, which are declared here as the
// interface Debuggee:
//
// - Registers r0-r15 and CPSR (kCpsr) read and write. Writing r15 moves the
//   pc; the state (ARM or Thumb) is CPSR's T bit.
// - Memory in guest byte order (bytes in address order; the core is BE32).
//   Any mapped byte may be read or written, the image's code included and the
//   word-only window without its store check; a write drops any translated
//   code of the bytes. The bus register page is not memory and is refused.
// - Software breakpoints at addresses (ARM or Thumb), kept by the run loop and
//   the core: guest memory is never patched, so reading it shows the program.
// - Data watchpoints (watchpoints.h): the program stops with kWatchpoint
//   before an instruction whose access hits one (a resume from there runs it
//   first), or after a kernel call in which the device model's access hit
//   one (device_access says what it did).
// - resume(step or continue) runs the program until a Stop. Kernel calls and
//   semihosting are served as in a normal run, synchronously; a trap counts as
//   one instruction, so a step over one serves it and stops after it. A
//   resume from a breakpoint's address executes that instruction first.
// - request_interrupt() may be called from another thread or a signal
//   handler: the running resume() returns kInterrupted soon (the flag is
//   polled where the watchdog is polled, and the core is halted).
// - A fault (bad access, window store, undefined instruction) stops with
//   kFault, its class and pc; the run has ended then, as in a normal run. Any
//   other end of the run (the platform's, main's return, the instruction
//   limit, the watchdog) stops with kEnded. After either, resume() returns
//   kEnded again and figures() has the run's figures for Platform::finish.
// - run_to(count) stops at an exact instruction count, on either core: what
//   replaying a deterministic run to an earlier point needs.
//
// Emulator::run() is this loop with no breakpoints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "sim/emu/core.h"
#include "sim/platform/platform.h"

namespace tarn::emu {

enum class Resume { kStep, kContinue };

struct Stop {
  enum Kind {
    kBreakpoint,   // at a breakpoint's address, before its instruction
    kWatchpoint,   // an access hit a watchpoint (watch)
    kStepped,      // one instruction done
    kInterrupted,  // request_interrupt()
    kFault,        // the run has ended with a CPU fault
    kEnded,        // the run has ended otherwise
  };
  enum Fault {
    kNoFault,
    kBadAccess,             // unmapped, read-only or bus page access: SIGSEGV
    kWindowStore,           // byte or halfword store into the word-only window: SIGSEGV
    kUndefinedInstruction,  // SIGILL
    kOtherFault,            // any other CPU exception or core failure
  };
  Kind kind;
  uint32_t pc = 0;  // where the program stands (for kFault: the faulting instruction
                    // where known, else the running block)
  Fault fault = kNoFault;
  platform::RunEnd end = platform::RunEnd::kRunning;  // kFault, kEnded: the platform's end
  std::optional<WatchHit> watch = std::nullopt;       // kWatchpoint
  std::string device_access = {};  // kWatchpoint by the device model: "the drive wrote ..."
};

class Debuggee {
 public:
  virtual ~Debuggee() = default;
  virtual uint32_t reg(unsigned n) const = 0;  // 0-15, kCpsr (16)
  virtual void set_reg(unsigned n, uint32_t value) = 0;
  virtual bool read_memory(uint32_t addr, std::span<uint8_t> out) const = 0;
  virtual bool write_memory(uint32_t addr, std::span<const uint8_t> data) = 0;
  virtual void insert_breakpoint(uint32_t addr) = 0;
  virtual void remove_breakpoint(uint32_t addr) = 0;
  // False when the set is full or the range is not one (watchpoints.h).
  virtual bool insert_watchpoint(const Watchpoint& w) = 0;
  virtual bool remove_watchpoint(const Watchpoint& w) = 0;
  // Those set, to be set again on a program started afresh.
  virtual std::vector<uint32_t> breakpoints() const = 0;
  virtual std::vector<Watchpoint> watchpoints() const = 0;
  virtual Stop resume(Resume how) = 0;
  // Instructions executed since the start (a trap counts as one).
  virtual uint64_t instructions() const = 0;
  // resume(kContinue) that also stops, with kStepped, once exactly `count`
  // instructions have run since the start (at once if they have).
  virtual Stop run_to(uint64_t count) = 0;
  // Calls take() between instructions once every `every` instructions or so
  // while the program runs (never with every == 0): where snapshots of the
  // process are taken.
  virtual void every_instructions(uint64_t every, std::function<void()> take) = 0;
  // After a fork: memory of this process's own (core.h).
  virtual Result<void> own_memory() = 0;
  virtual void request_interrupt() = 0;
  // Ends the run from outside (the debugger killed the program): the
  // platform is told, and resume() returns kEnded from then on.
  virtual void end_run(platform::RunEnd why, const std::string& diagnosis) = 0;
  virtual bool ended() const = 0;
  virtual platform::CpuFigures figures() const = 0;
  virtual const char* core_name() const = 0;
};

}  // namespace tarn::emu
