// See snapshot_thinning.h.
#include "sim/emu/gdb/snapshot_thinning.h"

namespace tarn::emu::gdb {

size_t snapshot_to_drop(std::span<const double> costs, size_t recent) {
  const size_t last = costs.size() - 1 - recent;  // the newest that may go
  size_t drop = 1;
  double narrowest = costs[2] - costs[0];
  for (size_t i = 2; i <= last; ++i) {
    // Ties go to the older one: the recent past is the likelier target.
    if (const double gap = costs[i + 1] - costs[i - 1]; gap < narrowest) {
      narrowest = gap;
      drop = i;
    }
  }
  return drop;
}

}  // namespace tarn::emu::gdb
