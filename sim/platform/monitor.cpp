// The run monitor.
#include "sim/platform/monitor.h"

#include <fmt/format.h>

namespace tarn::platform {

Monitor::Monitor(const VirtualClock& clock, std::optional<uint64_t> iterations, bool progress,
                 bool shares_terminal)
    : clock_(clock),
      wanted_(iterations),
      shares_terminal_(shares_terminal),
      progress_(progress, std::chrono::milliseconds(200)),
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
      follower_.matched() >= *wanted_ && follower_.verdict() != reference::Verdict::kFailed) {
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

Verdict Monitor::verdict() const {
  if (!follower_.seen_test_line()) return Verdict::kNone;
  switch (follower_.verdict()) {
    case reference::Verdict::kFailed:
      return Verdict::kFailed;
    case reference::Verdict::kPassed:
      return Verdict::kPassed;
    case reference::Verdict::kNone:
      break;
  }
  return reached_ ? Verdict::kPassed : Verdict::kNone;
}

std::string_view Monitor::failure() const {
  if (follower_.verdict() != reference::Verdict::kFailed) return {};
  return reference::kind_name(follower_.decided_by());
}

std::string Monitor::progress_text() const {
  const double host =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return fmt::format("iteration {}  matched {}  device time {:.1f} s  host time {:.1f} s",
                     follower_.iteration() < 0 ? 0 : follower_.iteration(), follower_.matched(),
                     static_cast<double>(clock_.now()) / 1e6, host);
}

}  // namespace tarn::platform
