// The recorder's thinning: which snapshot goes, and the gaps a long
// recording is left with.
#include "sim/emu/gdb/snapshot_thinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarn::emu::gdb {
namespace {

struct DropCase {
  std::vector<double> costs;
  size_t recent;
  size_t dropped;
};

TEST(SnapshotThinning, DropsTheOneLeavingTheSmallestGap) {
  const DropCase cases[] = {
      {{0, 5, 6, 7, 20, 21}, 1, 2},  // 5..7 merged is the smallest gap
      {{0, 1, 2, 3, 10, 11}, 1, 1},  // a tie goes to the older one
      {{0, 10, 20, 21, 22}, 2, 2},   // the newest two are kept, close as they are
      {{0, 1, 9}, 1, 1},             // the first is never dropped, nor the newest
  };
  for (const DropCase& c : cases) {
    EXPECT_EQ(snapshot_to_drop(c.costs, c.recent), c.dropped) << ::testing::PrintToString(c.costs);
  }
}

TEST(SnapshotThinning, ALongRecordingKeepsEvenGapsAndTheRecentPast) {
  // A snapshot every second for 5000 s, at most 100 kept, the newest 10 of
  // them untouched: the older gaps stay within twice their mean, far back as
  // near (thinning every other one of the older half instead leaves a gap of
  // nearly the whole run after the first).
  constexpr size_t kMax = 100, kRecent = 10;
  std::vector<double> costs;
  for (int t = 0; t <= 5000; ++t) {
    costs.push_back(t);
    while (costs.size() > kMax) {
      costs.erase(costs.begin() + static_cast<std::ptrdiff_t>(snapshot_to_drop(costs, kRecent)));
    }
  }
  ASSERT_EQ(costs.size(), kMax);
  EXPECT_EQ(costs.front(), 0);
  for (size_t i = 0; i < kRecent; ++i)
    EXPECT_EQ(costs[kMax - 1 - i], 5000.0 - static_cast<double>(i));
  const size_t older = kMax - kRecent;  // costs[0..older-1] and the gap into the recent ones
  const double mean = costs[older] / static_cast<double>(older);
  double widest = 0;
  for (size_t i = 1; i <= older; ++i) widest = std::max(widest, costs[i] - costs[i - 1]);
  EXPECT_LE(widest, 2 * mean);
}

}  // namespace
}  // namespace tarn::emu::gdb
