// See run_record.h.
#include "sim/platform/run_record.h"

#include <fmt/format.h>

#include <chrono>

#include "hostio/signals.h"
#include "sim/platform/kernel_objects.h"

namespace tarn::platform {

// Keeps the single end of a run and derives the exit status and the closing facts from it. Each
// way of ending goes through end_run, which accepts only the first; exit_status reads that end
// together with the monitor's verdict, and finish closes the outputs before it gathers the facts.
// Members are initialised in the order the class declares them, so status_ and wall_ must stay
// ahead of monitor_ and host_start_, which use them.
RunRecord::RunRecord(const PlatformOptions& options, const Host& host, RunContext& run,
                     Console& console)
    : status_(host.status ? *host.status : no_status()),
      stop_(host.stop ? *host.stop : no_stop()),
      wall_(host.wall ? *host.wall : still_clock()),
      run_(run),
      console_(console),
      monitor_(run.clock, status_, wall_, options.iterations,
               progress_shown(options.progress, host.terminal),
               !options.quiet && host.terminal.stdout_may_reach_terminal),
      host_start_(wall_.now()) {}

void RunRecord::end_run(RunEnd why, int32_t detail, std::string diagnosis) {
  if (end_ != RunEnd::kRunning) return;
  end_ = why;
  end_detail_ = detail;
  diagnosis_ = std::move(diagnosis);
}

CallResult RunRecord::stop(RunEnd why, std::string diagnosis) {
  end_run(why, 0, std::move(diagnosis));
  // The stop flag is set even if an earlier end was kept, so the caller halts either way.
  return CallResult{static_cast<uint32_t>(kErrInvalid), true};
}

bool RunRecord::must_stop() {
  if (end_ != RunEnd::kRunning) return true;
  // A signal that comes in the middle of a console line does not end the run yet; the next call
  // asks the stop source again.
  if (const int sig = stop_.stop_signal(); sig != 0 && monitor_.at_line_start()) {
    end_run(RunEnd::kInterrupted, sig,
            fmt::format("interrupted by {} at t={}", hostio::signal_name(sig), run_.clock.now()));
    return true;
  }
  std::string failure = console_.failure();
  // A console failure hides a trace failure, as finish also reports it.
  if (failure.empty()) failure = run_.trace.failure();
  if (!failure.empty()) {
    end_run(RunEnd::kOutputFailed, 0, std::move(failure));
    return true;
  }
  return false;
}

int RunRecord::exit_status() const {
  switch (end_) {
    case RunEnd::kDeadlock:
      return kExitDeadlock;
    case RunEnd::kProtocolViolation:
      return kExitProtocol;
    case RunEnd::kWindowStore:
      return kExitWindowStore;
    case RunEnd::kCpuFault:
      return kExitCpuFault;
    case RunEnd::kInstructionLimit:
      return kExitInstructionLimit;
    case RunEnd::kWatchdog:
      return kExitWatchdog;
    case RunEnd::kInterrupted:
      return hostio::stop_status(end_detail_);
    case RunEnd::kOutputFailed:
      return kExitIoErr;
    case RunEnd::kKilled:
      return kExitKilled;
    // Ends without a status of their own, such as kMainReturned and kIterationsReached, go on to
    // the verdict below.
    default:
      break;
  }
  // The program ended the run itself (its thread, main, or the iterations
  // asked for): the log decides.
  switch (monitor_.verdict()) {
    case Verdict::kPassed:
      return kExitOk;
    case Verdict::kFailed:
      return kExitTestFailed;
    case Verdict::kNone:
      break;
  }
  // The test's log stopped without a verdict although nothing cut it short.
  if (monitor_.test_log()) return kExitTestFailed;
  // Only the low eight bits of main's result are kept: -1 gives 255.
  if (end_ == RunEnd::kMainReturned) return static_cast<uint8_t>(end_detail_);
  return kExitOk;
}

RunFacts RunRecord::finish(const ModelFigures& model) {
  monitor_.finish();
  RunFacts f;
  // Both closes run before their results are combined; joined in one && expression, a failed
  // console close would leave the trace open.
  const bool console_ok = console_.close();
  const bool trace_ok = run_.trace.close();
  f.outputs_closed = console_ok && trace_ok;
  if (!console_ok) {
    f.output_failure = console_.failure();
  } else if (!trace_ok) {
    f.output_failure = run_.trace.failure();
  }
  f.end = end_;
  f.diagnosis = diagnosis_;
  // A failed close shows in outputs_closed and output_failure but does not change this status,
  // which depends on end_, its detail and the monitor.
  f.exit_status = exit_status();
  f.verdict = monitor_.verdict();
  f.decided_by = monitor_.failure();
  f.test_log = monitor_.test_log();
  f.at_line_start = monitor_.at_line_start();
  f.iterations_seen = monitor_.iterations_seen();
  f.iterations_matched = monitor_.matched();
  f.virtual_us = run_.clock.now();
  f.host_s = std::chrono::duration<double>(wall_.now() - host_start_).count();
  f.model = model;
  f.faults_fired = run_.faults_fired;
  f.faults = run_.fired;
  f.violation_count = run_.violation_count;
  f.violations = run_.violations;
  return f;
}

}  // namespace tarn::platform
