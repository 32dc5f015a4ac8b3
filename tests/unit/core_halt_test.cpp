// Core::halt may come from another thread at any moment (gdb's interrupt
// while a replay runs). Whenever it lands, the count a core reports must be
// the instructions it ran: the reverse steps replay to counts, so a count one
// off puts every later reverse step one instruction away from the forward run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/arm_code.h"
#include "tests/unit/core_diff_blocks.h"
#include "tests/unit/core_run.h"

namespace tarn::emu {
namespace {

enum class Cores { kUnicorn, kDynarmic };

class CoreHalt : public ::testing::TestWithParam<std::tuple<Cores, uint64_t>> {};

// Straight code of moves: after any run, the pc is the code's start plus
// four bytes for every instruction counted.
TEST_P(CoreHalt, LeavesTheCountAtThePc) {
  const auto [which, budget] = GetParam();
  ElfImage empty;
  MemoryLayout layout = testing::block_layout(empty);
  testing::CoreRun run;
  auto made = which == Cores::kDynarmic ? make_dynarmic_core(layout, run.host, {})
                                        : make_unicorn_core(layout, run.host, {});
  ASSERT_TRUE(made) << made.error().message;
  run.core = std::move(*made);
  std::vector<uint32_t> code(64, 0xE2800001);  // add r0, r0, #1
  std::vector<uint8_t> bytes;
  for (uint32_t w : code) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(w >> s));
  }
  ASSERT_TRUE(run.core->write(testing::kDiffCode, bytes));
  run.core->set_reg(kCpsr, 0x10);
  run.core->set_reg(15, testing::kDiffCode);
  run.core->set_reg(0, 0);
  for (int round = 0; round < 3; ++round) {
    const uint64_t before = run.core->instructions();
    const uint32_t pc_before = run.core->reg(15);
    run.core->halt();
    const CoreStop stop = run.core->run(budget);
    const uint64_t ran = run.core->instructions() - before;
    SCOPED_TRACE("round " + std::to_string(round) + ", stop " + std::to_string(stop.kind));
    EXPECT_EQ(run.core->reg(15), pc_before + 4 * ran);
    EXPECT_EQ(run.core->reg(0), (pc_before - testing::kDiffCode) / 4 + ran);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, CoreHalt,
                         ::testing::Combine(::testing::Values(Cores::kUnicorn, Cores::kDynarmic),
                                            ::testing::Values(uint64_t{1}, uint64_t{10})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Cores::kDynarmic
                                                  ? "dynarmic"
                                                  : "unicorn") +
                                  (std::get<1>(info.param) == 1 ? "_step" : "_run");
                         });

}  // namespace
}  // namespace tarn::emu
