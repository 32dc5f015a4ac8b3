// The modelled CPU clock (--cpu-mhz N): one instruction per cycle, so N
// instructions take a microsecond of device time. The CPU tells the running
// instruction count before every call into the model; the growth since the
// last call moves the clock on before the call is served. Time is kept as the
// whole microseconds of the total count, so no rounding error builds up over
// a run. Events that fell due while the program computed are then served at
// once by the next blocking call, in time order; timers and drive latencies
// still count from the call that started them.
#pragma once

#include <cstdint>

#include "sim/platform/clock.h"

namespace tarn::platform {

class CpuClock {
 public:
  // mhz 0: program code costs no time.
  CpuClock(VirtualClock& clock, uint32_t mhz) : clock_(clock), mhz_(mhz) {}

  // The instructions executed since the start; a count that does not grow is
  // no progress.
  void progress(uint64_t instructions);
  // The whole microseconds of device time the program's instructions took.
  uint64_t program_us() const { return us_; }

 private:
  VirtualClock& clock_;
  uint32_t mhz_;
  uint64_t instructions_ = 0;
  uint64_t us_ = 0;
};

}  // namespace tarn::platform
