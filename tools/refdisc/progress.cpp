// Terminal progress line (see progress.h).
#include "tools/refdisc/progress.h"

#include <unistd.h>

#include <cstdio>

namespace tarn::refdisc {

Progress::Progress(std::string what, std::uint64_t total, bool enabled)
    : what_(std::move(what)), total_(total), enabled_(enabled) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::update(std::uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  const double pct = total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
  std::fprintf(stderr, "\r%s: %.1f of %.1f MB (%.0f%%)\033[K", what_.c_str(), static_cast<double>(done) / 1e6,
               static_cast<double>(total_) / 1e6, pct);
}

bool Progress::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool Progress::wanted(ProgressMode mode) {
  return mode == ProgressMode::kAlways || (mode == ProgressMode::kAuto && stderr_is_terminal());
}

}  // namespace tarn::refdisc
