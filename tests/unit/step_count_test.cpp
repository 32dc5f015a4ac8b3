// Instruction counts on the shipped image, stepping and running, on both
// cores: N single steps stand where a run to count N stands (a budgeted run,
// a breakpoint's stop, an instruction limit), and both cores' single steps
// go through the same pcs. Going back under gdb replays to a count, so a
// core whose steps and runs count apart stands elsewhere after a replay.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/emu/emulator.h"
#include "sim/platform/platform.h"

namespace tarn::emu {
namespace {

// Steps traced: the first call of md5_append is at 20084.
constexpr uint64_t kTraced = 26000;

const ElfImage& shipped() {
  static const ElfImage image = [] {
    std::ifstream in(DORN_APP_IMAGE, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto parsed = parse_elf(bytes);
    if (!parsed) ADD_FAILURE() << parsed.error().message;
    return parsed ? std::move(*parsed) : ElfImage{};
  }();
  return image;
}

uint32_t function_address(std::string_view name) {
  for (const auto& f : shipped().functions) {
    if (f.name == name) return f.addr;
  }
  return 0;
}

// A fresh program on one core (the model goes after its emulator).
struct Program {
  std::unique_ptr<platform::Platform> model;
  std::unique_ptr<Emulator> emu;

  explicit Program(CoreKind core, uint64_t max_instructions = 0) {
    platform::PlatformOptions o;
    o.quiet = true;
    o.progress = platform::ProgressMode::kNever;
    auto m = platform::Platform::create(o);
    if (!m) {
      ADD_FAILURE() << m.error().message;
      return;
    }
    model = std::move(*m);
    EmulatorOptions eo;
    eo.core = core;
    eo.max_instructions = max_instructions;
    auto e = Emulator::create(shipped(), *model, eo);
    if (!e) {
      ADD_FAILURE() << e.error().message;
      return;
    }
    emu = std::move(*e);
  }
  ~Program() { emu.reset(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
};

const char* name_of(CoreKind core) { return core == CoreKind::kDynarmic ? "dynarmic" : "unicorn"; }

// pcs[i]: where the program stands after i single steps, each counting one.
std::vector<uint32_t> step_trace(CoreKind core) {
  Program p(core);
  std::vector<uint32_t> pcs;
  if (!p.emu) return pcs;
  pcs.reserve(kTraced + 1);
  pcs.push_back(p.emu->reg(15));
  for (uint64_t i = 1; i <= kTraced; ++i) {
    Stop s = p.emu->resume(Resume::kStep);
    if (s.kind != Stop::kStepped || p.emu->instructions() != i) {
      ADD_FAILURE() << fmt::format("{}: step {} stopped as {} at {:08X} with count {}",
                                   name_of(core), i, static_cast<int>(s.kind), s.pc,
                                   p.emu->instructions());
      break;
    }
    pcs.push_back(p.emu->reg(15));
  }
  return pcs;
}

class StepCount : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (CoreKind core : {CoreKind::kDynarmic, CoreKind::kUnicorn}) {
      traces_[static_cast<int>(core)] = step_trace(core);
    }
  }
  static const std::vector<uint32_t>& trace(CoreKind core) {
    return traces_[static_cast<int>(core)];
  }
  // Where a run stopped at count n must be where n steps stand.
  static void expect_at_step(CoreKind core, uint64_t n, uint32_t pc, const char* how) {
    const auto& pcs = trace(core);
    ASSERT_LT(n, pcs.size()) << name_of(core) << " " << how;
    EXPECT_EQ(pc, pcs[n]) << fmt::format("{} {}: count {} stands at {:08X}, {} steps at {:08X}",
                                         name_of(core), how, n, pc, n, pcs[n]);
  }
  static inline std::vector<uint32_t> traces_[2];
};

constexpr CoreKind kCores[] = {CoreKind::kDynarmic, CoreKind::kUnicorn};

TEST_F(StepCount, BothCoresStepThroughTheSamePcs) {
  const auto& d = trace(CoreKind::kDynarmic);
  const auto& u = trace(CoreKind::kUnicorn);
  ASSERT_EQ(d.size(), kTraced + 1);
  ASSERT_EQ(u.size(), kTraced + 1);
  auto diff = std::mismatch(d.begin(), d.end(), u.begin());
  EXPECT_TRUE(diff.first == d.end()) << fmt::format(
      "after {} steps dynarmic stands at {:08X}, unicorn at {:08X} (the step before at {:08X})",
      diff.first - d.begin(), *diff.first, *diff.second,
      diff.first == d.begin() ? 0 : *(diff.first - 1));
}

TEST_F(StepCount, RunsToACountStandWhereTheStepsStand) {
  // Past the exact tail of single steps, so a budgeted run comes first; with
  // a breakpoint set where the run does not reach (a code hook present on
  // Unicorn) as without.
  const uint32_t later = function_address("MD5_sum_rand_sequence");
  ASSERT_NE(later, 0u);
  for (CoreKind core : kCores) {
    for (bool breakpoint : {false, true}) {
      for (uint64_t n : {uint64_t{9000}, uint64_t{20084}, uint64_t{25999}}) {
        Program p(core);
        ASSERT_TRUE(p.emu);
        if (breakpoint) p.emu->insert_breakpoint(later & ~1u);
        Stop s = p.emu->run_to(n);
        EXPECT_EQ(s.kind, Stop::kStepped);
        EXPECT_EQ(p.emu->instructions(), n) << name_of(core);
        expect_at_step(core, n, p.emu->reg(15), breakpoint ? "run_to, breakpoint set" : "run_to");
      }
    }
  }
}

TEST_F(StepCount, ShortRunsStandWhereTheStepsStand) {
  // Runs of a few instructions one after the other: most end inside a block
  // (on Unicorn the block's head runs on its own), some inside a Thumb
  // BL/BLX pair, which Unicorn runs as one instruction.
  for (CoreKind core : kCores) {
    for (uint64_t stride : {uint64_t{2}, uint64_t{3}, uint64_t{7}}) {
      Program p(core);
      ASSERT_TRUE(p.emu);
      for (uint64_t n = stride; n <= kTraced; n += stride) {
        Stop s = p.emu->run_to(n);
        ASSERT_EQ(s.kind, Stop::kStepped) << name_of(core) << " at " << n;
        ASSERT_EQ(p.emu->instructions(), n) << name_of(core);
        if (p.emu->reg(15) != trace(core)[n]) {
          expect_at_step(core, n, p.emu->reg(15), fmt::format("runs of {}", stride).c_str());
          break;
        }
      }
    }
  }
}

TEST_F(StepCount, BreakpointStopsCountAsTheSteps) {
  const uint32_t md5_append = function_address("md5_append");
  ASSERT_NE(md5_append, 0u);
  for (CoreKind core : kCores) {
    Program p(core);
    ASSERT_TRUE(p.emu);
    p.emu->insert_breakpoint(md5_append & ~1u);
    int hits = 0;
    for (;;) {
      Stop s = p.emu->resume(Resume::kContinue);
      ASSERT_EQ(s.kind, Stop::kBreakpoint) << name_of(core);
      if (p.emu->instructions() > kTraced) break;
      expect_at_step(core, p.emu->instructions(), s.pc, "breakpoint");
      ++hits;
    }
    EXPECT_GE(hits, 1) << name_of(core);
    EXPECT_EQ(trace(core)[20084], md5_append & ~1u) << name_of(core);
  }
}

TEST_F(StepCount, InstructionLimitsStopWhereTheStepsStand) {
  // A budgeted run may pass the limit by the rest of a block; wherever it
  // ends, its count and pc agree with the steps.
  for (CoreKind core : kCores) {
    for (uint64_t limit : {uint64_t{9}, uint64_t{5000}, uint64_t{12345}, uint64_t{20084}}) {
      Program p(core, limit);
      ASSERT_TRUE(p.emu);
      Stop s = p.emu->resume(Resume::kContinue);
      EXPECT_EQ(s.end, platform::RunEnd::kInstructionLimit) << name_of(core);
      EXPECT_GE(p.emu->instructions(), limit);
      expect_at_step(core, p.emu->instructions(), p.emu->reg(15), "instruction limit");
    }
  }
}

}  // namespace
}  // namespace tarn::emu
