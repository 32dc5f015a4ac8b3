// See run_record.h.
#include "sim/platform/run_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include "hostio/message.h"
#include "hostio/signals.h"
#include "sim/platform/kernel_objects.h"

namespace tarn::platform {

RunRecord::RunRecord(const PlatformOptions& options, const Host& host, RunContext& run,
                     Console& console)
    : options_(options),
      terminal_(host.terminal),
      status_(host.status ? *host.status : no_status()),
      stop_(host.stop ? *host.stop : no_stop()),
      wall_(host.wall ? *host.wall : still_clock()),
      run_(run),
      console_(console),
      // A trace or log on standard error would mix with the progress line.
      monitor_(run.clock, status_, wall_, options.iterations,
               progress_shown(options.progress, host.terminal) &&
                   !(!options.trace.empty() && options.trace_file.empty()) &&
                   !hostio::names_descriptor(options.trace_file, STDERR_FILENO) &&
                   !hostio::names_descriptor(options.log_path, STDERR_FILENO),
               !options.quiet && host.terminal.stdout_may_reach_terminal),
      host_start_(wall_.now()) {}

Result<void> RunRecord::open_report(const hostio::InputRegistry& inputs) {
  if (options_.report_path.empty()) return {};
  return report_.begin(inputs, options_.report_path,
                       hostio::quote_option("--report", options_.report_path));
}

void RunRecord::end_run(RunEnd why, int32_t detail, std::string diagnosis) {
  if (end_ != RunEnd::kRunning) return;
  end_ = why;
  end_detail_ = detail;
  diagnosis_ = std::move(diagnosis);
}

CallResult RunRecord::stop(RunEnd why, std::string diagnosis) {
  end_run(why, 0, std::move(diagnosis));
  return CallResult{static_cast<uint32_t>(kErrInvalid), true};
}

bool RunRecord::must_stop() {
  if (end_ != RunEnd::kRunning) return true;
  if (const int sig = stop_.stop_signal(); sig != 0 && monitor_.at_line_start()) {
    end_run(RunEnd::kInterrupted, sig,
            fmt::format("interrupted by {} at t={}", hostio::signal_name(sig), run_.clock.now()));
    return true;
  }
  std::string failure = console_.failure();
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
  if (end_ == RunEnd::kMainReturned) return static_cast<uint8_t>(end_detail_);
  return kExitOk;
}

// The test's outcome as the summary line says it: the program's verdict,
// and for none, whether the run was cut short or the program ended first.
std::string RunRecord::verdict_text() const {
  switch (monitor_.verdict()) {
    case Verdict::kPassed:
      return "test passed";
    case Verdict::kFailed:
      return fmt::format("test failed ({})", monitor_.failure());
    case Verdict::kNone:
      break;
  }
  if (!monitor_.test_log()) return "no test log";
  const bool program_ended = end_ == RunEnd::kThreadEnded || end_ == RunEnd::kMainReturned;
  return program_ended ? "test ended without a verdict" : "test unfinished";
}

int RunRecord::finish(const ModelFigures& model, const CpuFigures& cpu) {
  monitor_.finish();
  const bool console_ok = console_.close();
  const bool trace_ok = run_.trace.close();
  // On a shared terminal the summary starts on a line of its own, also after
  // a last console line without its end.
  if (!options_.quiet && !monitor_.at_line_start() && terminal_.stdout_is_terminal &&
      terminal_.stderr_is_terminal) {
    status_.say("\n");
  }
  int status = exit_status();
  const double host_s = std::chrono::duration<double>(wall_.now() - host_start_).count();

  if (!diagnosis_.empty()) status_.say(diagnosis_ + "\n");
  const std::string verdict = verdict_text();

  // A write failure noticed only now (at the last flush) is said here; one
  // that ended the run is its diagnosis already.
  if (!console_ok || !trace_ok) {
    if (end_ != RunEnd::kOutputFailed)
      status_.say((!console_ok ? console_.failure() : run_.trace.failure()) + "\n");
    status = kExitIoErr;
  }
  // The summary line below cannot reach a standard error that was closed at
  // the start; the report gives the status that earns.
  if (status_.unreachable()) status = kExitIoErr;
  if (!options_.report_path.empty()) {
    ReportData d;
    d.tool = options_.tool;
    d.log_path = options_.log_path;
    d.end = end_;
    d.diagnosis = diagnosis_;
    d.exit_status = status;
    d.verdict = reference::verdict_name(monitor_.verdict());
    d.decided_by = monitor_.failure();
    d.iterations_seen = monitor_.iterations_seen();
    d.iterations_matched = monitor_.matched();
    d.iterations_requested = options_.iterations;
    d.virtual_us = run_.clock.now();
    d.cpu_mhz = options_.cpu_mhz;
    d.host_s = host_s;
    d.model = model;
    d.faults_fired = run_.faults_fired;
    d.faults = run_.fired;
    d.violation_count = run_.violation_count;
    d.violations = run_.violations;
    d.cpu = cpu;
    if (auto written = write_report(report_, d); !written) {
      status_.say(written.error().message + "\n");
      status = kExitIoErr;
    }
  }
  const std::string cpu_time =
      options_.cpu_mhz ? fmt::format(" ({:.6f} s of it the program at {} MHz)",
                                     static_cast<double>(model.cpu_us) / 1e6, options_.cpu_mhz)
                       : "";
  // The program that ran, by the start of its file's SHA-256 (the report
  // has all of it): enough to tell images apart and to match `sha256sum`.
  const std::string program =
      cpu.program_sha256 ? fmt::format("; program sha256 {}", cpu.program_sha256->substr(0, 16))
                         : "";
  status_.say(
      fmt::format("run ended: {}; {}; iterations {} seen, {} matched; device time {:.6f} s{}; host "
                  "time {:.2f} s; {} fault{} fired, {} violation{}{}; exit status {}\n",
                  run_end_name(end_), verdict, monitor_.iterations_seen(), monitor_.matched(),
                  static_cast<double>(run_.clock.now()) / 1e6, cpu_time, host_s, run_.faults_fired,
                  run_.faults_fired == 1 ? "" : "s", run_.violation_count,
                  run_.violation_count == 1 ? "" : "s", program, status));
  // Standard error itself failing leaves only the status to tell.
  if (status_.failed()) status = kExitIoErr;
  return status;
}

}  // namespace tarn::platform
