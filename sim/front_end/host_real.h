// The real sides of the model's host seams (sim/platform/host.h), used by
// the front end: a pacer that sleeps, the status on standard error, the stop
// signals, the steady clock, and the terminal found by asking the standard
// streams (the text sink over a standard stream or a file is StreamSink,
// stream_sink.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "common/result.h"
#include "hostio/output_file.h"
#include "hostio/progress_line.h"
#include "sim/front_end/stream_sink.h"
#include "sim/platform/host.h"

namespace tarn::platform {

// Sleeps until the wall clock, counted from construction, has caught up with
// virtual time; a stop request cuts the sleep short (the run then ends at its
// next safe point).
class WallClockPacer final : public Pacer {
 public:
  explicit WallClockPacer(const StopSource& stop)
      : stop_(stop), start_(std::chrono::steady_clock::now()) {}
  void wait_until(uint64_t us) override;

 private:
  const StopSource& stop_;
  std::chrono::steady_clock::time_point start_;
};

// The stop signals of hostio/signals.h.
class SignalStop final : public StopSource {
 public:
  int stop_signal() const override;
};

class SteadyClock final : public WallClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Standard error, as the command's messages write it; the progress line as
// hostio::ProgressLine draws it (which the signal clean-up also clears).
class StderrStatus final : public StatusSink {
 public:
  explicit StderrStatus(hostio::Messages& messages) : messages_(messages) {}
  void show_progress(std::string_view text) override;
  void clear_progress() override { line_.hide(); }
  std::size_t columns() const override { return hostio::ProgressLine::columns(); }
  void say(std::string_view text) override;
  bool unreachable() const override;
  bool failed() const override;

 private:
  hostio::Messages& messages_;
  // Redrawn at every call: the model asks only when the figures are fresh.
  hostio::ProgressLine line_{messages_, true, std::chrono::milliseconds(0)};
};

// The terminal as the standard streams of this process show it.
Terminal probe_terminal();

}  // namespace tarn::platform
