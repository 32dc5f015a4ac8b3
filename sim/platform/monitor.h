// The run monitor: follows the console text through the shared log parser
// (line splitter, classifier, follower), counts iterations and matches, stops
// the run after the requested number of matched iterations, shows progress
// through the host's status sink when asked and decides the verdict.
//
// The progress line sits at the bottom of the terminal: when the console's
// text goes to the same terminal, the line is cleared before a console line
// starts and drawn again, with fresh figures, as soon as it ends, so it is on
// screen except while a line is being written and always in step with the
// console. Its text is progress_text.h's, cut to the terminal's width.
//
// Text arrives in batches that may cut lines anywhere; the splitter keeps the
// unfinished line, and finish() hands it over at the end of the run (the
// disc-ID failure message has no line end).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reference/log.h"
#include "sim/platform/clock.h"
#include "sim/platform/host.h"

namespace tarn::platform {

using reference::Verdict;

class Monitor {
 public:
  // progress: draw the progress line (progress_shown()); shares_terminal:
  // the console's text goes to the same terminal. The status sink and the
  // wall clock must outlive the monitor.
  Monitor(const VirtualClock& clock, StatusSink& status, const WallClock& wall,
          std::optional<uint64_t> iterations, bool progress, bool shares_terminal);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Follows one batch of console text; true when the run should stop now
  // because the requested number of iterations matched.
  bool feed(std::string_view text);
  // The run is over: takes in the pending partial line, clears the progress line.
  void finish();
  // Console text is about to be shown: a new line clears the progress line
  // if they share the terminal.
  void before_console();
  // The debugger holds the program (true) or lets it run on (false). The
  // progress line says so at once; the time held counts in no rate or ETA.
  void debugger_stopped(bool stopped);

  // Whether the console's last text ended a line ("Read Disk ID FAILED -
  // exiting!!!" does not).
  bool at_line_start() const { return at_line_start_; }
  uint64_t iterations_seen() const {
    return static_cast<uint64_t>(int64_t{follower_.iteration()} + 1);
  }
  uint64_t matched() const { return follower_.matched(); }
  // The program's own verdict. Passed: the passed line, or all requested
  // iterations matched, with no failure before. Failed: a line that fails
  // the test. None: the log decided nothing (it stopped before a verdict, or
  // there is no test log); how the run ended says the rest.
  Verdict verdict() const;
  // Whether any line of the test's log was seen.
  bool test_log() const { return follower_.seen_test_line(); }
  // Whether the log itself decided the test (a passed or failed line).
  bool decided() const { return follower_.verdict() != Verdict::kNone; }
  // The line that failed the test ("strings-differ", ...), or empty.
  std::string_view failure() const;

 private:
  void line(std::string_view text);
  std::string progress_text() const;
  // Draws the progress line with fresh figures, if it is drawn at all.
  void draw_progress();

  const VirtualClock& clock_;
  StatusSink& status_;
  const WallClock& wall_;
  std::optional<uint64_t> wanted_;
  bool shares_terminal_;
  bool progress_;  // the progress line is drawn (until finish)
  reference::LineSplitter splitter_;
  reference::LogFollower follower_;
  bool reached_ = false;
  WallClock::time_point start_;
  std::chrono::steady_clock::duration held_{};  // time stopped in the debugger
  std::optional<WallClock::time_point> stopped_since_;
  bool at_line_start_ = true;  // the console's last text ended a line
};

}  // namespace tarn::platform
