// The host processor's alignment check, for the JIT's fastmem.
//
// The guest's unaligned word and halfword accesses must reach the JIT core's
// memory callbacks, which make them as the ARM926 does (unaligned_access.h).
// On an x86-64 host the processor finds them itself: with EFLAGS.AC set
// (Linux enables the check for user mode through CR0.AM) every unaligned
// data access raises an alignment-check exception, delivered as SIGBUS with
// BUS_ADRALN. The flag is set while the JIT's translated code runs, so an
// unaligned fastmem access traps exactly where the guest made it, and the
// aligned ones cost nothing.
//
// The SIGBUS handler tells two cases apart by where the access was made:
// - in the translated code (the JIT's code cache, found by JitCode): the
//   trap is handed to the SIGSEGV handlers as the fault it stands for. The
//   JIT's own handler finds the fastmem access by the instruction's
//   address, and makes it through the memory callbacks with the address the
//   guest made (and the JIT makes that instruction through them from then
//   on);
// - in host code the JIT calls from its translated code (its compiler, a
//   callback, the C library), which may make unaligned accesses on
//   purpose: the flag is cleared, and the code cache made non-executable
//   until the thread returns to it. That return faults, and the SIGSEGV
//   handler here makes the code executable again and sets the flag. So a
//   translation costs one such round however many unaligned accesses it
//   makes, and the translated code never runs without the check.
// Every other SIGBUS and SIGSEGV goes to the handler installed before.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::emu {

// Whether this host can check alignment (x86-64 Linux, and a probe access
// under the flag was seen to trap) and the handlers are installed.
bool host_alignment_check_available();

// A JIT's code cache: the anonymous executable mappings made while it was
// made.
class JitCode {
 public:
  JitCode();  // before the JIT is made
  JitCode(const JitCode&) = delete;
  JitCode& operator=(const JitCode&) = delete;
  ~JitCode();
  // After the JIT is made: takes the anonymous executable mappings new since
  // construction. False if there were none.
  bool find_new_mappings();
  bool contains(uintptr_t at) const;
  // Makes the code executable or not (async-signal-safe).
  void set_executable(bool on) const;

 private:
  struct Range {
    uintptr_t begin, end;
  };
  std::vector<Range> before_;
  std::vector<Range> ranges_;
};

// Sets EFLAGS.AC on the calling thread, which then runs the translated code
// of code; and clears it. The JIT core sets it from the callback the JIT's
// entry code calls last before the translated code (GetTicksRemaining) and
// clears it in the one its exit code calls first (AddTicks): the JIT's own
// code around them reads its state unaligned on every run.
void check_alignment(const JitCode& code);
void stop_checking_alignment();

// Clears EFLAGS.AC for its lifetime if set: host code the translated code
// calls often (a memory callback, an observer of blocks) runs unchecked at
// the cost of two flag writes, rather than a round of the handlers above.
class AlignmentUnchecked {
 public:
  AlignmentUnchecked();
  AlignmentUnchecked(const AlignmentUnchecked&) = delete;
  AlignmentUnchecked& operator=(const AlignmentUnchecked&) = delete;
  ~AlignmentUnchecked();

 private:
  bool was_set_ = false;
};

// Rounds so far in which host code the translated code called made an
// unaligned access (see the top).
uint64_t host_alignment_rounds();

}  // namespace tarn::emu
