// See run_prediction.h.
#include "sim/platform/run_prediction.h"

#include <algorithm>

#include "reference/sections.h"

namespace tarn::platform {

// Scales the measured program time by the ratio of all sections' work to the work of the first
// iterations_seen sections; with none seen it gives 0.
double predicted_full_program_us(uint64_t program_us, uint64_t iterations_seen) {
  const auto& sections = reference::test_sections();
  const uint64_t seen = std::min<uint64_t>(iterations_seen, sections.size());
  if (seen == 0) return 0;
  if (seen == sections.size()) return static_cast<double>(program_us);
  const auto work = [&](uint64_t n) {
    double units = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t skipped = sections[i].offset / 4;  // whole draws
      // A section at offset 4096 with size 2048 counts 1024 + 4096 = 5120 units.
      units += static_cast<double>(skipped) + 2.0 * sections[i].size;
    }
    return units;
  };
  return static_cast<double>(program_us) * work(sections.size()) / work(seen);
}

}  // namespace tarn::platform
