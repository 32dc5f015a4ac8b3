// The run monitor: follows the console text, recognises the test's log lines,
// counts iterations and matches, stops the run after the requested number of
// matched iterations, shows progress on a terminal and decides the verdict.
//
// Text arrives in batches that may cut lines anywhere; the monitor keeps the
// unfinished line and classifies it when its line end arrives, or at the end
// of the run (the disc-ID failure message has no line end).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/platform/clock.h"
#include "sim/platform/log_lines.h"

namespace tarn::platform {

enum class Verdict { kNone, kPassed, kFailed };

class Monitor {
 public:
  Monitor(const VirtualClock& clock, std::optional<uint64_t> iterations, bool progress);

  // Follows one batch of console text; true when the run should stop now
  // because the requested number of iterations matched.
  bool feed(std::string_view text);
  // The run is over: classifies a pending partial line, clears the progress line.
  void finish();

  bool test_seen() const { return test_seen_; }
  uint64_t iterations_seen() const { return iterations_seen_; }
  uint64_t matched() const { return matched_; }
  bool iterations_reached() const { return reached_; }
  // Passed: the passed line, or all requested iterations matched, with no
  // failure line. Failed: the test's log appeared without that.
  Verdict verdict() const;
  // The failure the log shows, for the summary ("strings differ", ...).
  const char* failure() const { return failure_; }

 private:
  void line(std::string_view text);
  void show_progress(bool force);

  const VirtualClock& clock_;
  std::optional<uint64_t> wanted_;
  bool progress_;
  std::string partial_;
  bool test_seen_ = false;
  bool passed_ = false;
  bool reached_ = false;
  const char* failure_ = nullptr;
  uint64_t iterations_seen_ = 0;
  uint64_t matched_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_progress_{};
  bool progress_shown_ = false;
};

}  // namespace tarn::platform
