// Terminal progress line (see progress.h).
#include "tools/refdisc/progress.h"

#include <fmt/format.h>

namespace tarn::refdisc {

// Turns a running byte count into the text of one progress line. Each update hands line_ a
// callback that builds the text from the count, the total and the time since construction, so an
// object should be created just before its work starts.
Progress::Progress(hostio::Messages& messages, std::string what, std::uint64_t total, bool enabled)
    : what_(std::move(what)),
      total_(total),
      line_(messages, enabled, std::chrono::milliseconds(100)),
      start_(std::chrono::steady_clock::now()) {}

void Progress::update(std::uint64_t done) {
  line_.update([&] {
    const double pct =
        total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The average since the start, not the current speed.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string text =
        fmt::format("{}: {:.1f} of {:.1f} MB ({:.0f}%)", what_, static_cast<double>(done) / 1e6,
                    static_cast<double>(total_) / 1e6, pct);
    // Testing done < total_ also keeps the unsigned subtraction below from wrapping.
    if (rate > 0 && done < total_) {
      // Whole seconds: 3725 is shown as 1:02:05.
      const auto left = static_cast<std::uint64_t>(static_cast<double>(total_ - done) / rate);
      text += fmt::format("  {:.0f} MB/s  ETA {}:{:02}:{:02}", rate / 1e6, left / 3600,
                          left / 60 % 60, left % 60);
    }
    return text;
  });
}

bool Progress::wanted(ProgressMode mode) {
  return hostio::progress_wanted(mode, stderr_is_terminal());
}

}  // namespace tarn::refdisc
