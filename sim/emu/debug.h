// What a debugger (the GDB server) gets from the emulator, on either core:
// the contract of Emulator's debug methods and the stops they report. The
// debugger's one interface is gdb::DebugTarget; the server's EmulatorTarget
// implements it over these methods.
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
#include <optional>
#include <string>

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
  // kFault of a bad access: whether the instruction count is the faulting
  // instruction's, and whether the registers are those before it (not so
  // with the JIT core at full speed, CoreOptions::exact_faults off).
  bool fault_counted = true;
  bool fault_registers_before = true;
};

}  // namespace tarn::emu
