// See host_real.h.
#include "sim/platform/host_real.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "hostio/progress_line.h"
#include "hostio/signals.h"

namespace tarn::platform {

// Holds virtual time back to the wall clock and finds out which standard streams are terminals.
void WallClockPacer::wait_until(uint64_t us) {
  const auto until = start_ + std::chrono::microseconds(us);
  // Sleeps in slices so that a stop signal is seen within one.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  while (!hostio::stop_signal()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    // The last slice is cut to the time left: 120 ms ahead sleeps for about 50, 50 and 20 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
  }
}

Terminal probe_terminal() {
  Terminal t;
  // isatty returns 1 only for a terminal; 0 covers both other files and errors.
  t.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  t.stderr_is_terminal = hostio::ProgressLine::stderr_is_terminal();
  t.stdout_may_reach_terminal = hostio::ProgressLine::stdout_may_reach_terminal();
  return t;
}

}  // namespace tarn::platform
