// The virtual clock, in microseconds from the start of the run. Time moves
// when the scheduler advances it to the next event, and, with a modelled CPU
// clock (cpu_clock.cpp), by the program's instructions; otherwise no time
// passes while program code runs. In real-time mode each advance first sleeps
// until the wall clock has caught up with the new virtual time; a stop signal
// cuts the sleep short (the run then ends at its next safe point).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "hostio/signals.h"

namespace tarn::platform {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class VirtualClock {
 public:
  explicit VirtualClock(bool realtime = false)
      : realtime_(realtime), wall_start_(std::chrono::steady_clock::now()) {}

  uint64_t now() const { return now_; }

  void advance_to(uint64_t t) {
    if (t <= now_) return;
    now_ = t;
    if (!realtime_) return;
    const auto until = wall_start_ + std::chrono::microseconds(t);
    constexpr auto kSlice = std::chrono::milliseconds(50);
    while (!hostio::stop_signal()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(until - now, kSlice));
    }
  }

 private:
  uint64_t now_ = 0;
  bool realtime_;
  std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace tarn::platform
