// See host_real.h.
#include "sim/front_end/host_real.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "hostio/message.h"
#include "hostio/progress_line.h"
#include "hostio/signals.h"
#include "hostio/standard_streams.h"

namespace tarn::platform {

void WallClockPacer::wait_until(uint64_t us) {
  // The deadline is absolute, so a run that has fallen behind returns at once and oversleeping in
  // one call does not add up over later ones.
  const auto until = start_ + std::chrono::microseconds(us);
  // Sleeps in slices so that a stop signal is seen within one.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  while (!stop_.stop_signal()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    // With 120 ms left this sleeps about 50, 50 and then 20 ms. The explicit type is needed
    // because the two durations differ in type.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
  }
}

int SignalStop::stop_signal() const { return hostio::stop_signal(); }

void StderrStatus::show_progress(std::string_view text) {
  line_.update([text] { return std::string(text); });
}

void StderrStatus::say(std::string_view text) { messages_.say(text); }

// ModelRun::finish asks this before writing the report, so the report carries the I/O error
// status; failed() is asked again after the summary line.
bool StderrStatus::unreachable() const { return hostio::started_closed(STDERR_FILENO); }

bool StderrStatus::failed() const { return messages_.failed(); }

Terminal probe_terminal() {
  Terminal t;
  t.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  t.stderr_is_terminal = hostio::ProgressLine::stderr_is_terminal();
  t.stdout_may_reach_terminal = hostio::ProgressLine::stdout_may_reach_terminal();
  return t;
}

}  // namespace tarn::platform
