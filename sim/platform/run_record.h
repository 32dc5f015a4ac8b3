// The run's bookkeeping: how the run ended, the run monitor that follows the
// console's text, and what is said at the end (the diagnosis, the summary
// line through the host's status sink, and the --report file).
//
// The first end reported wins, whoever reports it (the kernel through
// Kernel::Control, the semihosting's iteration count, the CPU side). The exit
// status follows from that end, then from the monitor's verdict, then from
// main's result. A safe point (must_stop) also turns a stop signal or the
// first failed console or trace write into the end of the run.
//
// It is given what it reports on: the run's context (clock, trace, fault and
// violation tallies), the console whose sinks it closes, and at the end the
// figures the other parts counted; and of the host, where the status goes,
// what asks the run to stop and the wall clock (host.h).
#pragma once

#include <cstdint>
#include <string>

#include "hostio/output_file.h"
#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/host.h"
#include "sim/platform/kernel.h"
#include "sim/platform/monitor.h"
#include "sim/platform/options.h"
#include "sim/platform/platform.h"
#include "sim/platform/report.h"

namespace tarn::platform {

class RunRecord final : public Kernel::Control {
 public:
  // The host's status sink, stop source and wall clock must outlive it.
  RunRecord(const PlatformOptions& options, const Host& host, RunContext& run, Console& console);

  // Begins the --report output (if one was asked for) before the run, so
  // that an unusable path fails at the start, with status 73.
  Result<void> open_report(const hostio::InputRegistry& inputs);

  // Ends the run unless it has ended already; detail is main's result for
  // kMainReturned, the signal for kInterrupted.
  void end_run(RunEnd why, int32_t detail, std::string diagnosis);
  RunEnd end() const { return end_; }
  // The exit status earned so far (finish may still make it 74).
  int exit_status() const;

  // Kernel::Control.
  bool must_stop() override;
  CallResult stop(RunEnd why, std::string diagnosis) override;

  Monitor& monitor() { return monitor_; }
  const Monitor& monitor() const { return monitor_; }

  // Closes the monitor, the console and the trace, says the diagnosis and
  // the summary line, writes the report, and returns the exit status.
  int finish(const ModelFigures& model, const CpuFigures& cpu);

 private:
  std::string verdict_text() const;

  PlatformOptions options_;
  Terminal terminal_;
  StatusSink& status_;
  const StopSource& stop_;
  const WallClock& wall_;
  RunContext& run_;
  Console& console_;
  Monitor monitor_;
  hostio::AtomicOutput report_;
  WallClock::time_point host_start_;

  RunEnd end_ = RunEnd::kRunning;
  int32_t end_detail_ = 0;
  std::string diagnosis_;
};

}  // namespace tarn::platform
