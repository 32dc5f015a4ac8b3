// The run's bookkeeping: how the run ended, the run monitor that follows the
// console's text, and the run's facts at the end (RunFacts, platform.h),
// from which the front end writes the summary line and the report.
//
// The first end reported wins, whoever reports it (the kernel through
// Kernel::Control, the semihosting's iteration count, the CPU side). The exit
// status follows from that end, then from the monitor's verdict, then from
// main's result. A safe point (must_stop) also turns a stop signal or the
// first failed console or trace write into the end of the run.
//
// It is given what it reports on: the run's context (clock, trace, fault and
// violation tallies), the console whose sinks it closes, and at the end the
// figures the other parts counted; and of the host, where the progress line
// goes, what asks the run to stop and the wall clock (host.h).
#pragma once

#include <cstdint>
#include <string>

#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/host.h"
#include "sim/platform/kernel.h"
#include "sim/platform/monitor.h"
#include "sim/platform/options.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

class RunRecord final : public Kernel::Control {
 public:
  // The host's status sink, stop source and wall clock must outlive it.
  RunRecord(const PlatformOptions& options, const Host& host, RunContext& run, Console& console);

  // Ends the run unless it has ended already; detail is main's result for
  // kMainReturned, the signal for kInterrupted.
  void end_run(RunEnd why, int32_t detail, std::string diagnosis);
  RunEnd end() const { return end_; }
  // The exit status earned so far (the front end may still make it 74).
  int exit_status() const;

  // Kernel::Control.
  bool must_stop() override;
  CallResult stop(RunEnd why, std::string diagnosis) override;

  Monitor& monitor() { return monitor_; }
  const Monitor& monitor() const { return monitor_; }

  // Closes the monitor, the console and the trace, and gives the run's
  // facts with the figures the other parts counted.
  RunFacts finish(const ModelFigures& model);

 private:
  StatusSink& status_;
  const StopSource& stop_;
  const WallClock& wall_;
  RunContext& run_;
  Console& console_;
  Monitor monitor_;
  WallClock::time_point host_start_;

  RunEnd end_ = RunEnd::kRunning;
  int32_t end_detail_ = 0;
  std::string diagnosis_;
};

}  // namespace tarn::platform
