// The modelled CPU clock (--cpu-mhz N): one instruction per cycle, so N
// instructions take a microsecond of device time. The CPU tells the running
// instruction count before every call into the model; the growth since the
// last call moves the clock on before the call is served. Time is kept as the
// whole microseconds of the total count, so no rounding error builds up over
// a run. Events that fell due while the program computed are then served at
// once by the next blocking call, in time order; timers and drive latencies
// still count from the call that started them.
#include "sim/platform/platform_impl.h"

namespace tarn::platform {

void PlatformImpl::cpu_progress(uint64_t instructions) {
  if (options_.cpu_mhz == 0 || instructions <= cpu_instructions_) return;
  cpu_instructions_ = instructions;
  const uint64_t us = instructions / options_.cpu_mhz;
  if (us == cpu_us_) return;
  run_.clock.advance_to(run_.clock.now() + (us - cpu_us_));
  cpu_us_ = us;
}

}  // namespace tarn::platform
