// The run monitor.
#include "sim/platform/monitor.h"

#include "reference/sections.h"
#include "sim/platform/progress_text.h"

namespace tarn::platform {

// Turns batches of console text into a stop request, a verdict and a progress line. feed passes
// the text through the splitter to line, which classifies each whole line and hands it to the
// follower; reached_ latches once enough matches are in. finish belongs at the end, since it
// flushes the unfinished line and turns drawing off.
Monitor::Monitor(const VirtualClock& clock, StatusSink& status, const WallClock& wall,
                 std::optional<uint64_t> iterations, bool progress, bool shares_terminal)
    : clock_(clock),
      status_(status),
      wall_(wall),
      wanted_(iterations),
      shares_terminal_(shares_terminal),
      progress_(progress),
      start_(wall.now()) {}

// A run that ends without finish (a failed start) leaves no line behind.
Monitor::~Monitor() {
  if (progress_) status_.clear_progress();
}

// Fresh figures at every draw, which comes only after a console line.
void Monitor::draw_progress() {
  if (progress_) status_.show_progress(progress_text());
}

bool Monitor::feed(std::string_view text) {
  const bool before = reached_;
  splitter_.feed(text, [this](std::string_view l) { line(l); });
  // An empty batch says nothing about line ends, so the last answer stands.
  if (!text.empty()) at_line_start_ = text.back() == '\n';
  // Drawn only between lines, so it never splits a console line in two.
  if (at_line_start_) draw_progress();
  // True only for the batch that reaches the count; later batches give false again.
  return reached_ && !before;
}

void Monitor::line(std::string_view text) {
  const reference::LogLine l = reference::classify_line(text);
  if (l.kind == reference::LineKind::kUnknown) return;
  follower_.accept(l);
  // Tested after accept, so the match just taken in counts: with 3 wanted, the third match sets
  // the flag. A failure seen earlier keeps it unset.
  if (l.kind == reference::LineKind::kStringsMatched && wanted_ && !reached_ &&
      follower_.matched() >= *wanted_ && follower_.verdict() != Verdict::kFailed) {
    reached_ = true;
  }
}

void Monitor::finish() {
  // Flushed before anything else, because this last line can still change the verdict.
  splitter_.finish([this](std::string_view l) { line(l); });
  if (progress_) status_.clear_progress();
  progress_ = false;
}

void Monitor::before_console() {
  if (progress_ && shares_terminal_ && at_line_start_) status_.clear_progress();
}

void Monitor::debugger_stopped(bool stopped) {
  const auto now = wall_.now();
  // A repeated stop keeps the first time, so no held time is lost.
  if (stopped && !stopped_since_) stopped_since_ = now;
  if (!stopped && stopped_since_) {
    held_ += now - *stopped_since_;
    stopped_since_.reset();
  }
  // Never in the middle of a console line.
  if (at_line_start_) draw_progress();
}

Verdict Monitor::verdict() const {
  if (!follower_.seen_test_line()) return Verdict::kNone;
  // The log's own verdict goes first, so a failure logged after the count was reached still counts
  // as failed.
  if (follower_.verdict() != Verdict::kNone) return follower_.verdict();
  return reached_ ? Verdict::kPassed : Verdict::kNone;
}

std::string_view Monitor::failure() const {
  if (follower_.verdict() != Verdict::kFailed) return {};
  return reference::kind_name(follower_.decided_by());
}

std::string Monitor::progress_text() const {
  const auto now = wall_.now();
  // Adds the stop still going on: 30 s after the start, with 5 s held before and a stop since
  // second 20, 15 s count as running.
  const auto held = held_ + (stopped_since_ ? now - *stopped_since_ : std::chrono::seconds(0));
  ProgressFigures f;
  f.done = follower_.matched();
  f.total = wanted_ ? *wanted_ : static_cast<uint64_t>(reference::kIterations);
  f.running_s = std::chrono::duration<double>(now - start_ - held).count();
  f.device_us = clock_.now();
  f.stopped = stopped_since_.has_value();
  return platform::progress_text(f, status_.columns());
}

}  // namespace tarn::platform
