// The emulator (its debug methods, debug.h) as the GDB server's target. While
// the program runs, a watcher thread asks the session whether gdb sent the
// interrupt byte (or went away) and turns that into an interrupt request,
// and the program's console text goes to gdb too once "monitor console on"
// asked for it.
// A fault is shown first as a stop with its signal at the faulting
// instruction, with the registers before it (replayed to there where the
// core ran on past it); resuming after it ends the session with the run's
// exit status, as does any other end of the run.
// A restart (gdb's run, monitor reset) drops the program's emulator and
// device model for fresh ones made by the Restart function, and sets the
// breakpoints and watchpoints again on the new emulator.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/result.h"
#include "sim/emu/emulator.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/emu/gdb/monitor_commands.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

// The program's emulator and device model, both replaced on a restart.
struct Program {
  Emulator* debuggee;
  platform::Platform* platform;
};
// Drops the current program and makes a fresh one, from its first
// instruction; fails with the reason.
using Restart = std::function<Result<Program>()>;
// Whether the model's console text reaches standard output: off while a
// program is replayed to where it stood.
using Echo = std::function<void(bool)>;

class Recorder;

// The last breakpoint or watchpoint hit of the program before `limit`
// instructions, found by running it there with `run_to`; the count to stand
// at and the stop to report there. A watchpoint's hit is reported after the
// accessing instruction: going back, gdb steps back over it itself.
struct Hit {
  uint64_t count = 0;
  StopEvent event;
};
std::optional<Hit> last_hit(Emulator& program, uint64_t limit,
                            const std::function<Stop(uint64_t)>& run_to);

class EmulatorTarget : public DebugTarget {
 public:
  // The program starts held by the debugger (the progress line says so).
  // Without a restart function the program cannot start again; without an
  // echo switch it cannot go back either (reverse execution replays it).
  EmulatorTarget(Emulator& debuggee, platform::Platform& platform, Restart restart = {},
                 Echo echo = {});

  Emulator& debuggee() const { return *debuggee_; }
  platform::Platform& platform() const { return *platform_; }
  // Going back through the recorder's snapshots instead of replays from the
  // first instruction.
  void record_with(Recorder* recorder) { recorder_ = recorder; }
  // Whether the console's text reaches standard output (off for a replay).
  void echo(bool on) {
    if (echo_) echo_(on);
  }
  // Runs the program to an instruction count (Emulator::run_to) while
  // run.interrupted() is asked now and then, as in a continue.
  Stop run_watched(uint64_t count, RunObserver& run);
  // Exactly these breakpoints and watchpoints, and no session running the
  // program: for a snapshot taking the program over.
  void set_points(const std::vector<uint32_t>& breakpoints,
                  const std::vector<Watchpoint>& watchpoints);
  // The fault's stop is shown here, at the faulting instruction at pc, the
  // program replayed to just before it (else gdb is told the registers are
  // not those); going on runs that instruction.
  void fault_shown_at(uint32_t pc, RunObserver& run, bool replayed = true);

  uint32_t read_register(unsigned n) override { return debuggee_->reg(n); }
  void write_register(unsigned n, uint32_t value) override {
    changed_by_hand();
    debuggee_->set_reg(n, value);
  }
  bool read_memory(uint32_t addr, std::span<uint8_t> out) override {
    return debuggee_->read_memory(addr, out);
  }
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) override {
    changed_by_hand();
    return debuggee_->write_memory(addr, bytes);
  }
  bool insert_breakpoint(uint32_t addr) override {
    debuggee_->insert_breakpoint(addr);
    return true;
  }
  bool remove_breakpoint(uint32_t addr) override {
    debuggee_->remove_breakpoint(addr);
    return true;
  }
  std::optional<bool> watchpoint(int type, uint32_t addr, uint32_t len, bool insert) override {
    const Watchpoint w{static_cast<WatchKind>(type), addr, len};
    return insert ? debuggee_->insert_watchpoint(w) : debuggee_->remove_watchpoint(w);
  }
  StopEvent resume(bool step, RunObserver& run) override;
  MonitorReply monitor(std::string_view command) override;
  bool restart(std::string* why) override;
  void kill() override;
  bool can_reverse() const override { return restart_ && echo_; }
  StopEvent reverse(bool step, RunObserver& run, const SessionFlags& flags) override;

 private:
  // Runs the program; resume tells the platform when it runs and stops.
  StopEvent run_program(bool step, RunObserver& run);
  // The stop of a replay that stopped short of where it was going.
  StopEvent replay_stopped(const std::vector<uint32_t>& breakpoints,
                           const std::vector<Watchpoint>& watchpoints);
  // A fault whose registers are not those before the faulting instruction
  // (the JIT core at full speed): a fresh program replayed to just before
  // it shows it instead, as the fault's stop. Resuming runs the faulting
  // instruction, which faults again and ends the run.
  StopEvent stand_before_fault(const Stop& fault, RunObserver& run);
  // A register or memory set from gdb: the runs after it are not those a
  // replay makes, so the recorder's history of runs starts anew.
  void changed_by_hand();
  // Takes the program's model as the one to observe and show as held.
  void attach_platform();
  // A fresh program in place of this one, without its breakpoints and
  // watchpoints; false with the reason.
  bool replace_program(std::string* why);
  // Runs f (which runs the program) with a thread that turns gdb's 0x03
  // into an interrupt request.
  template <typename F>
  Stop watched_run(RunObserver& run, F&& f);
  Emulator* debuggee_;
  platform::Platform* platform_;
  Restart restart_;
  Echo echo_;
  Recorder* recorder_ = nullptr;
  MonitorCommands monitor_;
  RunObserver* running_ = nullptr;  // during resume
  bool fault_shown_ = false;
};

}  // namespace tarn::emu::gdb
