// See cpu_clock.h.
#include "sim/platform/cpu_clock.h"

namespace tarn::platform {

// Turns a growing instruction total into clock advances: at 100 MHz, 250 instructions give 2 us,
// and 399 one more.
void CpuClock::progress(uint64_t instructions) {
  if (mhz_ == 0 || instructions <= instructions_) return;
  instructions_ = instructions;
  const uint64_t us = instructions / mhz_;
  if (us == us_) return;
  clock_.advance_to(clock_.now() + (us - us_));
  us_ = us;
}

}  // namespace tarn::platform
