// Which snapshot of a recorded run goes when too many are kept. A snapshot
// is a point on the run's cost clock (seconds of running from the first
// instruction); going back replays from the nearest snapshot before the
// target, so what a reverse step costs is the gap it falls in. The first
// snapshot and the newest `recent` ones are always kept (going back a little
// is the usual case); of the others the one whose going leaves the smallest
// gap goes, so the gaps stay even over the whole run instead of growing with
// its age.
#pragma once

#include <cstddef>
#include <span>

namespace tarn::emu::gdb {

// The index of the snapshot to drop; costs ascend. Needs recent >= 1 and
// at least recent + 2 snapshots (one may go between the first and the
// recent ones).
size_t snapshot_to_drop(std::span<const double> costs, size_t recent);

}  // namespace tarn::emu::gdb
