// The random blocks of the differential test (core_diff_blocks.h), run with a
// block observer on both cores, as the profile, the coverage and the cycle
// model run them. Observing must not change what the JIT core does (it then
// takes conditional ARM instructions out of its translated code), and both
// cores must tell of every instruction as often as it ran: the runs per
// address the same on both wherever the cores agree on the block itself (the
// differential test reports where they do not), adding up to the
// instructions counted. Both of the JIT core's modes are run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/emu/core.h"
#include "tests/unit/block_recorder.h"
#include "tests/unit/core_diff_blocks.h"
#include "tests/unit/core_run.h"

namespace tarn::emu {
namespace {

using testing::Block;
using testing::BlockRecorder;
using testing::CoreRun;
using testing::Outcome;

constexpr uint64_t kBlocks = 1000;  // per state
constexpr uint64_t kSeed = 7;

bool same(const Outcome& a, const Outcome& b) {
  return a.stop.kind == b.stop.kind && a.stop.pc == b.stop.pc && a.regs == b.regs &&
         a.cpsr == b.cpsr && a.scratch == b.scratch && a.instructions == b.instructions &&
         a.svcs == b.svcs;
}

class CoreDiffObserved : public ::testing::TestWithParam<bool> {
 protected:
  // Cores made again every 500 blocks, as the differential test does.
  void start(CoreRun& run, bool jit, BlockObserver* observer) {
    run.core.reset();
    CoreOptions options;
    options.exact_faults = GetParam();
    auto made = jit ? make_dynarmic_core(layout_, run.host, options)
                    : make_unicorn_core(layout_, run.host, options);
    ASSERT_TRUE(made) << made.error().message;
    run.core = std::move(*made);
    run.through_svc = true;
    if (observer) {
      ASSERT_TRUE(run.core->observe_blocks(observer));
    }
  }

  void campaign(bool thumb) {
    layout_ = testing::block_layout(image_);
    CoreRun plain, jit, unicorn;
    BlockRecorder jit_seen, unicorn_seen;
    testing::BlockOptions options;
    options.thumb = thumb;
    size_t failed = 0;
    for (uint64_t i = 0; i < kBlocks && failed < 5; ++i) {
      if (i % 500 == 0) {
        start(plain, true, nullptr);
        start(jit, true, &jit_seen);
        start(unicorn, false, &unicorn_seen);
      }
      const Block b = testing::make_block(kSeed, i, options);
      jit_seen = {};
      unicorn_seen = {};
      const Outcome p = plain.run(b), j = jit.run(b), u = unicorn.run(b);
      std::string wrong;
      if (!same(p, j)) wrong += " the JIT core ran it otherwise observed;";
      if (jit_seen.total != j.instructions) {
        wrong += fmt::format(" JIT events {} for {} instructions;", jit_seen.total, j.instructions);
      }
      if (unicorn_seen.total != u.instructions) {
        wrong += fmt::format(" Unicorn events {} for {} instructions;", unicorn_seen.total,
                             u.instructions);
      }
      if (same(p, u) && jit_seen.runs != unicorn_seen.runs) wrong += " runs per address differ;";
      if (!wrong.empty()) {
        ++failed;
        ADD_FAILURE() << (thumb ? "Thumb" : "ARM") << " block " << i << " of seed " << kSeed
                      << " (replay in the differential test: DORN_CORE_DIFF_SEED=" << kSeed
                      << " DORN_CORE_DIFF_FIRST=" << i << " DORN_CORE_DIFF_BLOCKS=1):" << wrong;
      }
    }
  }

  ElfImage image_;
  MemoryLayout layout_;
};

TEST_P(CoreDiffObserved, ArmBlocks) { campaign(false); }
TEST_P(CoreDiffObserved, ThumbBlocks) { campaign(true); }

INSTANTIATE_TEST_SUITE_P(Modes, CoreDiffObserved, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "exact" : "fast"; });

}  // namespace
}  // namespace tarn::emu
