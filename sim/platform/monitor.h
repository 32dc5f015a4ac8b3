// The run monitor: follows the console text through the shared log parser
// (line splitter, classifier, follower), counts iterations and matches, stops
// the run after the requested number of matched iterations, shows progress on
// a terminal and decides the verdict.
//
// Text arrives in batches that may cut lines anywhere; the splitter keeps the
// unfinished line, and finish() hands it over at the end of the run (the
// disc-ID failure message has no line end).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reference/log.h"
#include "sim/platform/clock.h"

namespace tarn::platform {

enum class Verdict { kNone, kPassed, kFailed };

class Monitor {
 public:
  Monitor(const VirtualClock& clock, std::optional<uint64_t> iterations, bool progress);

  // Follows one batch of console text; true when the run should stop now
  // because the requested number of iterations matched.
  bool feed(std::string_view text);
  // The run is over: takes in the pending partial line, clears the progress line.
  void finish();
  // Console text is about to be shown: the progress line, which shares the
  // terminal with it, is cleared first and drawn again at the next line start.
  void clear_progress();

  // Whether the console's last text ended a line ("Read Disk ID FAILED -
  // exiting!!!" does not).
  bool at_line_start() const { return at_line_start_; }
  bool test_seen() const { return follower_.seen_test_line(); }
  uint64_t iterations_seen() const { return static_cast<uint64_t>(follower_.iteration() + 1); }
  uint64_t matched() const { return follower_.matched(); }
  // Passed: the passed line, or all requested iterations matched, with no
  // failure before. Failed: the test's log appeared without either.
  Verdict verdict() const;
  // Whether the log itself decided the test (a passed or failed line).
  bool decided() const { return follower_.verdict() != reference::Verdict::kNone; }
  // The line that failed the test ("strings-differ", ...), or empty.
  std::string_view failure() const;

 private:
  void line(std::string_view text);
  void show_progress();

  const VirtualClock& clock_;
  std::optional<uint64_t> wanted_;
  bool progress_;
  reference::LineSplitter splitter_;
  reference::LogFollower follower_;
  bool reached_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_progress_{};
  bool progress_shown_ = false;
  bool at_line_start_ = true;  // the console's last text ended a line
};

}  // namespace tarn::platform
