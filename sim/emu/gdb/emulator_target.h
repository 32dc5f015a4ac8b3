// The emulator's debug seam (Debuggee) as the GDB server's target. While
// the program runs, a watcher thread asks the session whether gdb sent the
// interrupt byte (or went away) and turns that into an interrupt request,
// and the program's console text goes to gdb too once "monitor console on"
// asked for it.
// A fault is shown first as a stop with its signal at the faulting
// instruction; resuming after it ends the session with the run's exit
// status, as does any other end of the run.
#pragma once

#include "sim/emu/debug.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/emu/gdb/monitor_commands.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

class EmulatorTarget : public DebugTarget {
 public:
  // The program starts held by the debugger (the progress line says so).
  EmulatorTarget(Debuggee& debuggee, platform::Platform& platform);

  uint32_t read_register(unsigned n) override { return debuggee_.reg(n); }
  void write_register(unsigned n, uint32_t value) override { debuggee_.set_reg(n, value); }
  bool read_memory(uint32_t addr, std::span<uint8_t> out) override {
    return debuggee_.read_memory(addr, out);
  }
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) override {
    return debuggee_.write_memory(addr, bytes);
  }
  bool insert_breakpoint(uint32_t addr) override {
    debuggee_.insert_breakpoint(addr);
    return true;
  }
  bool remove_breakpoint(uint32_t addr) override {
    debuggee_.remove_breakpoint(addr);
    return true;
  }
  std::optional<bool> watchpoint(int type, uint32_t addr, uint32_t len, bool insert) override {
    const Watchpoint w{static_cast<WatchKind>(type), addr, len};
    return insert ? debuggee_.insert_watchpoint(w) : debuggee_.remove_watchpoint(w);
  }
  StopEvent resume(bool step, RunObserver& run) override;
  MonitorReply monitor(std::string_view command) override { return monitor_.run(command); }

 private:
  // Runs the program; resume tells the platform when it runs and stops.
  StopEvent run_program(bool step, RunObserver& run);
  Debuggee& debuggee_;
  platform::Platform& platform_;
  MonitorCommands monitor_;
  RunObserver* running_ = nullptr;  // during resume
  bool fault_shown_ = false;
};

}  // namespace tarn::emu::gdb
