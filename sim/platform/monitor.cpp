// The run monitor.
#include "sim/platform/monitor.h"

#include "reference/sections.h"
#include "sim/platform/progress_text.h"

namespace tarn::platform {

Monitor::Monitor(const VirtualClock& clock, std::optional<uint64_t> iterations, bool progress,
                 bool shares_terminal)
    : clock_(clock),
      wanted_(iterations),
      shares_terminal_(shares_terminal),
      // Fresh figures at every draw, which comes only after a console line.
      progress_(progress, std::chrono::milliseconds(0)),
      start_(std::chrono::steady_clock::now()) {}

bool Monitor::feed(std::string_view text) {
  const bool before = reached_;
  splitter_.feed(text, [this](std::string_view l) { line(l); });
  if (!text.empty()) at_line_start_ = text.back() == '\n';
  // Drawn only between lines, so it never splits a console line in two.
  if (at_line_start_) progress_.update([this] { return progress_text(); });
  return reached_ && !before;
}

void Monitor::line(std::string_view text) {
  const reference::LogLine l = reference::classify_line(text);
  if (l.kind == reference::LineKind::kUnknown) return;
  follower_.accept(l);
  if (l.kind == reference::LineKind::kStringsMatched && wanted_ && !reached_ &&
      follower_.matched() >= *wanted_ && follower_.verdict() != Verdict::kFailed) {
    reached_ = true;
  }
}

void Monitor::finish() {
  splitter_.finish([this](std::string_view l) { line(l); });
  progress_.finish();
}

void Monitor::before_console() {
  if (shares_terminal_ && at_line_start_) progress_.hide();
}

void Monitor::debugger_stopped(bool stopped) {
  const auto now = std::chrono::steady_clock::now();
  if (stopped && !stopped_since_) stopped_since_ = now;
  if (!stopped && stopped_since_) {
    held_ += now - *stopped_since_;
    stopped_since_.reset();
  }
  // Never in the middle of a console line.
  if (at_line_start_) progress_.update([this] { return progress_text(); });
}

Verdict Monitor::verdict() const {
  if (!follower_.seen_test_line()) return Verdict::kNone;
  if (follower_.verdict() != Verdict::kNone) return follower_.verdict();
  return reached_ ? Verdict::kPassed : Verdict::kNone;
}

std::string_view Monitor::failure() const {
  if (follower_.verdict() != Verdict::kFailed) return {};
  return reference::kind_name(follower_.decided_by());
}

std::string Monitor::progress_text() const {
  const auto now = std::chrono::steady_clock::now();
  const auto held = held_ + (stopped_since_ ? now - *stopped_since_ : std::chrono::seconds(0));
  ProgressFigures f;
  f.done = follower_.matched();
  f.total = wanted_ ? *wanted_ : static_cast<uint64_t>(reference::kIterations);
  f.running_s = std::chrono::duration<double>(now - start_ - held).count();
  f.device_us = clock_.now();
  f.stopped = stopped_since_.has_value();
  return platform::progress_text(f, hostio::ProgressLine::columns());
}

}  // namespace tarn::platform
