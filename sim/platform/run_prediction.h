// The program's predicted device time over a whole run (all the test's
// iterations) from a run with a modelled CPU clock that saw only the first n:
// the program time grows with the iterations' work, taken as one unit per
// skipped draw and two per section byte (the lean image's instruction costs:
// about 15 a skipped draw, 31 a section byte). Exact for a run that saw them
// all. The rest of a whole run's device time (pauses, drive latencies) does
// not depend on the CPU: a full run without a CPU clock gives it.
#pragma once

#include <cstdint>

namespace tarn::platform {

double predicted_full_program_us(uint64_t program_us, uint64_t iterations_seen);

}  // namespace tarn::platform
