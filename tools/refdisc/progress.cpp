// Terminal progress line (see progress.h).
#include "tools/refdisc/progress.h"

#include <fmt/format.h>

namespace tarn::refdisc {

Progress::Progress(std::string what, std::uint64_t total, bool enabled)
    : what_(std::move(what)), total_(total), line_(enabled, std::chrono::milliseconds(100)) {}

void Progress::update(std::uint64_t done) {
  line_.update([&] {
    const double pct =
        total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
    return fmt::format("{}: {:.1f} of {:.1f} MB ({:.0f}%)", what_, static_cast<double>(done) / 1e6,
                       static_cast<double>(total_) / 1e6, pct);
  });
}

bool Progress::wanted(ProgressMode mode) {
  return mode == ProgressMode::kAlways || (mode == ProgressMode::kAuto && stderr_is_terminal());
}

}  // namespace tarn::refdisc
