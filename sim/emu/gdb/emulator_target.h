// The emulated core as the GDB server's target: registers, memory and
// breakpoints go straight to the emulator; a resume runs it until it pauses
// or the run ends. A fault is shown first as a stop with its signal at the
// faulting instruction; resuming after it ends the session with the run's
// exit status, as does any other end of the run.
#pragma once

#include "sim/emu/emulator.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

class EmulatorTarget : public DebugTarget {
 public:
  EmulatorTarget(Emulator& emulator, platform::Platform& platform)
      : emulator_(emulator), platform_(platform) {}

  uint32_t read_register(unsigned n) override { return emulator_.debug_register(n); }
  void write_register(unsigned n, uint32_t value) override {
    emulator_.set_debug_register(n, value);
  }
  bool read_memory(uint32_t addr, std::span<uint8_t> out) override {
    return emulator_.read_memory(addr, out);
  }
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) override {
    return emulator_.write_memory(addr, bytes);
  }
  bool insert_breakpoint(uint32_t addr) override { return emulator_.insert_breakpoint(addr); }
  bool remove_breakpoint(uint32_t addr) override { return emulator_.remove_breakpoint(addr); }

  StopEvent resume(bool step, const std::function<bool()>& interrupted) override {
    switch (emulator_.resume(step, interrupted)) {
      case Emulator::Pause::kStep:
        return StopEvent::stopped(kSigTrap);
      case Emulator::Pause::kBreakpoint:
        return StopEvent::stopped(kSigTrap, true);
      case Emulator::Pause::kInterrupt:
        return StopEvent::stopped(kSigInt);
      case Emulator::Pause::kEnded:
        break;
    }
    if (emulator_.fault_signal() && !fault_shown_) {
      fault_shown_ = true;
      return StopEvent::stopped(emulator_.fault_signal());
    }
    return StopEvent::exited(platform_.exit_status());
  }

 private:
  Emulator& emulator_;
  platform::Platform& platform_;
  bool fault_shown_ = false;
};

}  // namespace tarn::emu::gdb
