// What the GDB server needs from a stopped program: its registers, its
// memory, breakpoints, monitor commands, and a way to let it run until
// something stops it.
// The server knows nothing of the core behind this interface; the tests
// drive it with a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarn::emu::gdb {

// Register numbers as the server's target description gives them: r0-r15,
// then cpsr.
inline constexpr unsigned kRegisterCount = 17;
inline constexpr unsigned kCpsr = 16;

// Signal numbers of the remote protocol (the same as Linux's for these).
inline constexpr int kSigInt = 2;
inline constexpr int kSigIll = 4;
inline constexpr int kSigTrap = 5;
inline constexpr int kSigKill = 9;
inline constexpr int kSigSegv = 11;

struct StopEvent {
  enum class Kind {
    kSignal,  // the program is stopped and may go on (or not, after a fault)
    kExited,  // the run has ended; `status` is its exit status
  };
  Kind kind = Kind::kSignal;
  int signal = kSigTrap;
  bool breakpoint = false;  // stopped on a software breakpoint
  int status = 0;
  int watch_type = 0;  // stopped by a watchpoint of this Z type (2, 3, 4) at watch_addr
  uint32_t watch_addr = 0;
  bool history_begin = false;  // going back reached the first instruction

  static StopEvent stopped(int signal, bool breakpoint = false) {
    return {Kind::kSignal, signal, breakpoint, 0, 0, 0};
  }
  static StopEvent watched(int type, uint32_t addr) {
    return {Kind::kSignal, kSigTrap, false, 0, type, addr};
  }
  static StopEvent exited(int status) { return {Kind::kExited, 0, false, status, 0, 0}; }
  static StopEvent at_history_begin() { return {Kind::kSignal, kSigTrap, false, 0, 0, 0, true}; }
};

// What a session has agreed with its client, for a session that takes
// over the connection in another process (reverse execution's snapshots).
struct SessionFlags {
  bool no_ack = false;
  bool swbreak = false;
  bool extended = false;
};

// The session's side of a running program.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Asked now and then, from another thread, while the program runs: true
  // stops it (gdb sent 0x03, or went away).
  virtual bool interrupted() = 0;
  // Text for gdb's console while the program runs (the program's console
  // lines, with "monitor console on"); called on the thread that runs it.
  virtual void output(std::string_view text) = 0;
  // What the session agreed with its client, for a process that takes the
  // connection over (a replay from a snapshot).
  virtual SessionFlags flags() const { return {}; }
};

// What a monitor command prints, and whether it did what it was asked.
struct MonitorReply {
  bool ok = true;
  std::string text;  // lines, each ending in '\n'
};

class DebugTarget {
 public:
  virtual ~DebugTarget() = default;

  virtual uint32_t read_register(unsigned n) = 0;  // n < kRegisterCount
  virtual void write_register(unsigned n, uint32_t value) = 0;
  // Bytes in address order; false if any byte is not mapped.
  virtual bool read_memory(uint32_t addr, std::span<uint8_t> out) = 0;
  virtual bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) = 0;
  // A breakpoint stops the program before it executes the instruction at
  // addr. Inserting one twice or removing a missing one is harmless.
  virtual bool insert_breakpoint(uint32_t addr) = 0;
  virtual bool remove_breakpoint(uint32_t addr) = 0;
  // Data watchpoints of gdb's Z types 2 (write), 3 (read) and 4 (access): the
  // program stops before an instruction whose access hits one, as ARM
  // hardware does (gdb steps over it). True when done, false when refused
  // (too many), nullopt when the target has none.
  virtual std::optional<bool> watchpoint(int type, uint32_t addr, uint32_t len, bool insert) {
    (void)type, (void)addr, (void)len, (void)insert;
    return std::nullopt;
  }
  // Runs one instruction (step) or until a breakpoint, a fault, the end of
  // the run or run.interrupted() returning true, which the target asks now
  // and then while it runs.
  virtual StopEvent resume(bool step, RunObserver& run) = 0;
  // gdb's "monitor COMMAND" (without "monitor").
  virtual MonitorReply monitor(std::string_view command) {
    (void)command;
    return {false, "this target has no monitor commands\n"};
  }
  // Starts the program again from its first instruction on a fresh device
  // model, breakpoints and watchpoints kept (gdb's run). False, with the
  // reason in *why, when it cannot.
  virtual bool restart(std::string* why) {
    *why = "this target cannot start the program again";
    return false;
  }
  // Ends the run as killed while the session goes on (extended mode, where
  // gdb may start the program again).
  virtual void kill() {}
  // Reverse execution: whether the target can go back, and going back one
  // instruction (step) or to the last breakpoint or watchpoint hit before
  // where the program stands, or to the first instruction when there is
  // none (history_begin). A watchpoint stop going back is reported after the
  // accessing instruction: gdb steps back over it itself.
  virtual bool can_reverse() const { return false; }
  virtual StopEvent reverse(bool step, RunObserver& run, const SessionFlags& flags) {
    (void)step, (void)run, (void)flags;
    return StopEvent::at_history_begin();
  }
};

}  // namespace tarn::emu::gdb
