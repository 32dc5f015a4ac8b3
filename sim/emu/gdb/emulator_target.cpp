// See emulator_target.h.
#include "sim/emu/gdb/emulator_target.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tarn::emu::gdb {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(20);

int signal_of(Stop::Fault fault) {
  switch (fault) {
    case Stop::kBadAccess:
    case Stop::kWindowStore:
      return kSigSegv;
    case Stop::kUndefinedInstruction:
    case Stop::kOtherFault:
    case Stop::kNoFault:
      break;
  }
  return kSigIll;
}

}  // namespace

EmulatorTarget::EmulatorTarget(Debuggee& debuggee, platform::Platform& platform)
    : debuggee_(debuggee), platform_(platform), monitor_(debuggee, platform) {
  platform_.observe_console([this](std::string_view text) {
    if (running_ && monitor_.console_to_gdb()) running_->output(text);
  });
  platform_.debugger_stopped(true);
}

StopEvent EmulatorTarget::resume(bool step, RunObserver& run) {
  // A single step is too short to show as running.
  if (!step) platform_.debugger_stopped(false);
  const StopEvent event = run_program(step, run);
  platform_.debugger_stopped(event.kind != StopEvent::Kind::kExited);
  return event;
}

StopEvent EmulatorTarget::run_program(bool step, RunObserver& run) {
  Stop stop{Stop::kEnded};
  running_ = &run;
  if (step) {
    stop = debuggee_.resume(step ? Resume::kStep : Resume::kContinue);
  } else {
    // The session is not touched by this thread while the watcher runs.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      while (!done.load()) {
        if (run.interrupted()) {
          debuggee_.request_interrupt();
          return;
        }
        std::this_thread::sleep_for(kWatchInterval);
      }
    });
    stop = debuggee_.resume(Resume::kContinue);
    done = true;
    watcher.join();
  }
  running_ = nullptr;
  switch (stop.kind) {
    case Stop::kStepped:
      return StopEvent::stopped(kSigTrap);
    case Stop::kBreakpoint:
      return StopEvent::stopped(kSigTrap, true);
    case Stop::kWatchpoint:
      // The model's own access: gdb shows the stop, this says who made it.
      if (!stop.device_access.empty()) run.output("tarnsim: " + stop.device_access + "\n");
      return StopEvent::watched(static_cast<int>(stop.watch->kind), stop.watch->addr);
    case Stop::kInterrupted:
      return StopEvent::stopped(kSigInt);
    case Stop::kFault:
      if (!fault_shown_) {
        fault_shown_ = true;
        // The core's pc may still be the faulting block's start; gdb is
        // shown the faulting instruction. The run is over, so nothing runs
        // from there.
        debuggee_.set_reg(15, stop.pc);
        return StopEvent::stopped(signal_of(stop.fault));
      }
      break;
    case Stop::kEnded:
      break;
  }
  return StopEvent::exited(platform_.exit_status());
}

}  // namespace tarn::emu::gdb
