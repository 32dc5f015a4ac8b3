// See emulator_target.h.
#include "sim/emu/gdb/emulator_target.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/emu/gdb/recorder.h"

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

EmulatorTarget::EmulatorTarget(Emulator& debuggee, platform::Platform& platform, Restart restart,
                               Echo echo)
    : debuggee_(&debuggee),
      platform_(&platform),
      restart_(std::move(restart)),
      echo_(std::move(echo)),
      monitor_(debuggee, platform) {
  attach_platform();
}

void EmulatorTarget::attach_platform() {
  platform_->observe_console([this](std::string_view text) {
    if (running_ && monitor_.console_to_gdb()) running_->output(text);
  });
  platform_->debugger_stopped(true);
}

MonitorReply EmulatorTarget::monitor(std::string_view command) {
  const size_t start = command.find_first_not_of(" \t");
  const size_t end = command.find_last_not_of(" \t");
  if (start != std::string_view::npos && command.substr(start, end - start + 1) == "reset") {
    std::string why;
    if (!restart(&why)) return {false, why + "\n"};
    return {true, "the program starts again from its first instruction\n"};
  }
  return monitor_.run(command);
}

template <typename F>
Stop EmulatorTarget::watched_run(RunObserver& run, F&& f) {
  // The session is not touched by this thread while the watcher runs.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      if (run.interrupted()) {
        debuggee_->request_interrupt();
        return;
      }
      std::this_thread::sleep_for(kWatchInterval);
    }
  });
  Stop stop = f();
  done = true;
  watcher.join();
  return stop;
}

Stop EmulatorTarget::run_watched(uint64_t count, RunObserver& run) {
  return watched_run(run, [&] { return debuggee_->run_to(count); });
}

bool EmulatorTarget::replace_program(std::string* why) {
  if (!restart_) {
    *why = "this run cannot start again";
    return false;
  }
  Result<Program> fresh = restart_();
  if (!fresh) {
    *why = fresh.error().message;
    return false;
  }
  debuggee_ = fresh->debuggee;
  platform_ = fresh->platform;
  monitor_.rebind(*debuggee_, *platform_);
  fault_shown_ = false;
  attach_platform();
  return true;
}

bool EmulatorTarget::restart(std::string* why) {
  const std::vector<uint32_t> breakpoints = debuggee_->breakpoints();
  const std::vector<Watchpoint> watchpoints = debuggee_->watchpoints();
  if (!replace_program(why)) return false;
  for (uint32_t addr : breakpoints) debuggee_->insert_breakpoint(addr);
  for (const Watchpoint& w : watchpoints) debuggee_->insert_watchpoint(w);
  if (recorder_) recorder_->restarted();
  return true;
}

std::optional<Hit> last_hit(Emulator& program, uint64_t limit,
                            const std::function<Stop(uint64_t)>& run_to) {
  std::optional<Hit> hit;
  for (;;) {
    const Stop stop = run_to(limit);
    const uint64_t at = program.instructions();
    if (stop.kind == Stop::kBreakpoint) {
      if (at < limit) hit = Hit{at, StopEvent::stopped(kSigTrap, true)};
      continue;
    }
    if (stop.kind != Stop::kWatchpoint) break;  // at `limit`, or the run ended on the way
    // A core's watch stop is before the accessing instruction, the model's
    // after its kernel call.
    const uint64_t after = stop.device_access.empty() ? at + 1 : at;
    if (after <= limit) {
      hit = Hit{after, StopEvent::watched(static_cast<int>(stop.watch->kind), stop.watch->addr)};
    }
  }
  return hit;
}

void EmulatorTarget::set_points(const std::vector<uint32_t>& breakpoints,
                                const std::vector<Watchpoint>& watchpoints) {
  running_ = nullptr;
  for (uint32_t addr : debuggee_->breakpoints()) debuggee_->remove_breakpoint(addr);
  for (const Watchpoint& w : debuggee_->watchpoints()) debuggee_->remove_watchpoint(w);
  for (uint32_t addr : breakpoints) debuggee_->insert_breakpoint(addr);
  for (const Watchpoint& w : watchpoints) debuggee_->insert_watchpoint(w);
}

// Going back replays: the model is deterministic in virtual time, so a fresh
// program run to the same instruction count has the same registers, memory
// and device state. A reverse step replays to one instruction before; a
// reverse continue replays once with the breakpoints and watchpoints set to
// find the last hit before the current count, then again to stand there.
// With a recorder the replay starts from its nearest snapshot instead, in
// another process.
StopEvent EmulatorTarget::reverse(bool step, RunObserver& run, const SessionFlags& flags) {
  const uint64_t now = debuggee_->instructions();
  if (now == 0) return StopEvent::at_history_begin();
  if (recorder_) recorder_->go_back(step, now, flags);
  const std::vector<uint32_t> breakpoints = debuggee_->breakpoints();
  const std::vector<Watchpoint> watchpoints = debuggee_->watchpoints();
  Hit back{now - 1, StopEvent::stopped(kSigTrap)};
  std::string why;
  const auto cannot = [&] {
    echo_(true);
    run.output("tarnsim: cannot go back: " + why + "\n");
    return StopEvent::stopped(kSigTrap);
  };
  echo_(false);  // the console shows nothing it showed before
  if (!step) {
    // A reverse continue first finds where to go.
    if (!replace_program(&why)) return cannot();
    set_points(breakpoints, watchpoints);
    bool interrupted = false;
    back = last_hit(*debuggee_, now, [&](uint64_t count) {
             Stop stop = run_watched(count, run);
             interrupted |= stop.kind == Stop::kInterrupted;
             return stop;
           }).value_or(Hit{0, StopEvent::at_history_begin()});
    if (interrupted || debuggee_->ended()) return replay_stopped(breakpoints, watchpoints);
  }
  if (!replace_program(&why)) return cannot();
  if (run_watched(back.count, run).kind == Stop::kInterrupted || debuggee_->ended()) {
    return replay_stopped(breakpoints, watchpoints);
  }
  echo_(true);
  set_points(breakpoints, watchpoints);
  return back.event;
}

StopEvent EmulatorTarget::replay_stopped(const std::vector<uint32_t>& breakpoints,
                                         const std::vector<Watchpoint>& watchpoints) {
  echo_(true);
  set_points(breakpoints, watchpoints);
  // A stop signal (or the watchdog) ended the run: gdb is told as after a
  // continue. Otherwise gdb's interrupt stopped it where it stands.
  if (debuggee_->ended()) return StopEvent::exited(platform_->exit_status());
  return StopEvent::stopped(kSigInt);
}

StopEvent EmulatorTarget::stand_before_fault(const Stop& fault, RunObserver& run) {
  const StopEvent shown = StopEvent::stopped(signal_of(fault.fault));
  const uint64_t now = debuggee_->instructions();
  if (recorder_ && now > 0) {
    // From the nearest snapshot, in another process.
    recorder_->show_fault(fault.pc, now, shown.signal, run.flags());
  }
  const std::vector<uint32_t> breakpoints = debuggee_->breakpoints();
  const std::vector<Watchpoint> watchpoints = debuggee_->watchpoints();
  std::string why;
  echo_(false);  // the console shows nothing it showed before
  // The count before the faulting instruction: known, or that of the last
  // time the program came to it before the fault.
  std::optional<uint64_t> before;
  if (fault.fault_counted && now > 0) {
    before = now - 1;
  } else if (replace_program(&why)) {
    set_points({fault.pc}, {});
    if (auto hit = last_hit(*debuggee_, now, [&](uint64_t count) {
          return watched_run(run, [&] { return debuggee_->run_to(count); });
        })) {
      before = hit->count;
    }
  }
  bool interrupted = false;
  if (before && replace_program(&why)) {
    set_points({}, {});
    interrupted =
        watched_run(run, [&] { return debuggee_->run_to(*before); }).kind == Stop::kInterrupted;
  }
  echo_(true);
  set_points(breakpoints, watchpoints);
  fault_shown_at(fault.pc, run, before && !interrupted);
  return shown;
}

void EmulatorTarget::fault_shown_at(uint32_t pc, RunObserver& run, bool replayed) {
  if (!replayed || debuggee_->reg(15) != pc) {
    // Not found again: the state the core stopped in, at the faulting
    // instruction (the first program's fault ended its run).
    run.output("tarnsim: the registers shown are those after the faulting block\n");
  }
  fault_shown_ = true;
  debuggee_->set_reg(15, pc);
}

void EmulatorTarget::changed_by_hand() {
  if (recorder_) recorder_->history().clear();
}

void EmulatorTarget::kill() {
  debuggee_->end_run(platform::RunEnd::kKilled, "killed by the debugger");
  platform_->debugger_stopped(false);
}

StopEvent EmulatorTarget::resume(bool step, RunObserver& run) {
  // A single step is too short to show as running.
  if (!step) platform_->debugger_stopped(false);
  const StopEvent event = run_program(step, run);
  platform_->debugger_stopped(event.kind != StopEvent::Kind::kExited);
  return event;
}

StopEvent EmulatorTarget::run_program(bool step, RunObserver& run) {
  running_ = &run;
  const uint64_t from = debuggee_->instructions();
  const uint32_t from_pc = debuggee_->reg(15);
  const Stop stop = step ? debuggee_->resume(Resume::kStep)
                         : watched_run(run, [&] { return debuggee_->resume(Resume::kContinue); });
  running_ = nullptr;
  if (recorder_ && !debuggee_->ended()) {
    recorder_->history().ran(from, from_pc, debuggee_->instructions(), debuggee_->reg(15),
                             debuggee_->breakpoints());
  }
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
      if (!fault_shown_ && !stop.fault_registers_before && can_reverse()) {
        return stand_before_fault(stop, run);
      }
      if (!fault_shown_) {
        fault_shown_ = true;
        // The core's pc may still be the faulting block's start; gdb is
        // shown the faulting instruction. The run is over, so nothing runs
        // from there.
        debuggee_->set_reg(15, stop.pc);
        return StopEvent::stopped(signal_of(stop.fault));
      }
      break;
    case Stop::kEnded:
      break;
  }
  return StopEvent::exited(platform_->exit_status());
}

}  // namespace tarn::emu::gdb
