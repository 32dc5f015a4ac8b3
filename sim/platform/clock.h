// The virtual clock, in microseconds from the start of the run. Time moves
// when the scheduler advances it to the next event, and, with a modelled CPU
// clock (cpu_clock.h), by the program's instructions; otherwise no time
// passes while program code runs. In real-time mode each advance is first
// handed to the pacer the front end gave (host.h), which waits for the wall
// clock to catch up.
#pragma once

#include <cstdint>
#include <limits>

#include "sim/platform/host.h"

namespace tarn::platform {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class VirtualClock {
 public:
  explicit VirtualClock(Pacer* pacer = nullptr) : pacer_(pacer) {}

  uint64_t now() const { return now_; }

  void advance_to(uint64_t t) {
    if (t <= now_) return;
    now_ = t;
    if (pacer_) pacer_->wait_until(t);
  }

 private:
  uint64_t now_ = 0;
  Pacer* pacer_;
};

}  // namespace tarn::platform
