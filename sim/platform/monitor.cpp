// The run monitor.
#include "sim/platform/monitor.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

namespace tarn::platform {

Monitor::Monitor(const VirtualClock& clock, std::optional<uint64_t> iterations, bool progress)
    : clock_(clock),
      wanted_(iterations),
      progress_(progress && ::isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()) {
  partial_.reserve(256);
}

bool Monitor::feed(std::string_view text) {
  const bool before = reached_;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      partial_.append(text);
      break;
    }
    if (partial_.empty()) {
      line(text.substr(0, nl));
    } else {
      partial_.append(text.substr(0, nl));
      line(partial_);
      partial_.clear();
    }
    text.remove_prefix(nl + 1);
  }
  if (progress_) show_progress(false);
  return reached_ && !before;
}

void Monitor::line(std::string_view text) {
  const LogLine kind = classify_log_line(text);
  if (kind == LogLine::kForeign) return;
  test_seen_ = true;
  switch (kind) {
    case LogLine::kIteration:
      ++iterations_seen_;
      break;
    case LogLine::kMatched:
      ++matched_;
      if (wanted_ && matched_ == *wanted_ && !failure_) reached_ = true;
      break;
    case LogLine::kDiffer:
      failure_ = "strings differ";
      break;
    case LogLine::kPassed:
      passed_ = true;
      break;
    case LogLine::kStressFailed:
      failure_ = failure_ ? failure_ : "do_read_stress failed";
      break;
    case LogLine::kDiscIdFailed:
      failure_ = "disc ID read failed";
      break;
    case LogLine::kOpenError:
      failure_ = "open failed";
      break;
    case LogLine::kQueueError:
      failure_ = "queue creation failed";
      break;
    default:
      break;
  }
}

void Monitor::finish() {
  if (!partial_.empty()) {
    line(partial_);
    partial_.clear();
  }
  if (progress_shown_) {
    std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }
}

Verdict Monitor::verdict() const {
  if (!test_seen_) return Verdict::kNone;
  if (!failure_ && (passed_ || reached_)) return Verdict::kPassed;
  return Verdict::kFailed;
}

void Monitor::show_progress(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_progress_ < std::chrono::milliseconds(200)) return;
  last_progress_ = now;
  const double host = std::chrono::duration<double>(now - start_).count();
  fmt::print(stderr, "\r\033[Kiteration {}  matched {}  device time {:.1f} s  host time {:.1f} s",
             iterations_seen_ == 0 ? 0 : iterations_seen_ - 1, matched_,
             static_cast<double>(clock_.now()) / 1e6, host);
  std::fflush(stderr);
  progress_shown_ = true;
}

}  // namespace tarn::platform
