// The virtual clock, in microseconds from the start of the run. Time moves
// when the scheduler advances it to the next event, and, with a modelled CPU
// clock (cpu_clock.cpp), by the program's instructions; otherwise no time
// passes while program code runs. In real-time mode each advance first sleeps
// until the wall clock has caught up with the new virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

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
    if (realtime_) {
      std::this_thread::sleep_until(wall_start_ + std::chrono::microseconds(t));
    }
  }

 private:
  uint64_t now_ = 0;
  bool realtime_;
  std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace tarn::platform
