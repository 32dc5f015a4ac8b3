// The JIT core's dead-flag hint (sim/emu/thumb_flags.h): what the Thumb
// instructions do with the flags, where C and V are found dead, and runs on
// both cores where a wrong hint would change a result (a later instruction
// reads the C or V the hint would have cleared, the block ends, or a
// breakpoint stops the run before C and V are written again).
#include "sim/emu/thumb_flags.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/emu/armv5te_decode.h"
#include "tests/support/arm_code.h"
#include "tests/unit/core_diff_blocks.h"
#include "tests/unit/core_run.h"

namespace tarn::emu {
namespace {

using testing::Block;
using testing::CoreRun;
using testing::Encoding;
using testing::kDiffCode;
using testing::kScratch;

constexpr uint8_t N = kFlagN, Z = kFlagZ, C = kFlagC;
constexpr uint8_t NZ = N | Z, NZC = N | Z | C, NZCV = kFlagsNZCV;

// Encodings the tables use.
constexpr uint16_t kAddsR0R1R2 = 0x1888;  // adds r0, r1, r2
constexpr uint16_t kMovsR3R4 = 0x0023;    // movs r3, r4 (lsls #0)
constexpr uint16_t kAndsR3R5 = 0x402B;    // ands r3, r5
constexpr uint16_t kLsrsR3R4 = 0x0863;    // lsrs r3, r4, #1
constexpr uint16_t kAdcsR5R6 = 0x4175;    // adcs r5, r6
constexpr uint16_t kCmpR0R1 = 0x4288;     // cmp r0, r1
constexpr uint16_t kLdrR3 = 0x58E3;       // ldr r3, [r4, r3]
constexpr uint16_t kStrR3 = 0x6033;       // str r3, [r6]
constexpr uint16_t kBvsNext = 0xD600;     // bvs over the next instruction
constexpr uint16_t kBNext = 0xE7FF;       // b to the next instruction

TEST(ThumbFlags, UseByEncoding) {
  struct Row {
    uint16_t insn;
    uint8_t writes, reads;
    bool ends;
    const char* what;
  };
  const Row rows[] = {
      {kMovsR3R4, NZ, 0, false, "lsls #0 keeps C"},
      {0x0363, NZC, 0, false, "lsls #13"},
      {kLsrsR3R4, NZC, 0, false, "lsrs #1"},
      {0x1003, NZC, 0, false, "asrs #32 (#0)"},
      {kAddsR0R1R2, NZCV, 0, false, "adds, register"},
      {0x1E43, NZCV, 0, false, "subs, 3-bit immediate"},
      {0x2301, NZ, 0, false, "movs #imm"},
      {0x2B01, NZCV, 0, false, "cmp #imm"},
      {0x3301, NZCV, 0, false, "adds #imm"},
      {kAndsR3R5, NZ, 0, false, "ands"},
      {0x40AB, NZ, 0, false, "lsls by a register keeps C for 0"},
      {kAdcsR5R6, NZCV, C, false, "adcs reads C"},
      {0x41B5, NZCV, C, false, "sbcs reads C"},
      {0x4263, NZCV, 0, false, "negs"},
      {kCmpR0R1, NZCV, 0, false, "cmp, register"},
      {0x4363, NZ, 0, false, "muls r3, r4"},
      {0x435B, 0, 0, true, "muls with Rd = Rm"},
      {0x4463, 0, 0, false, "add r3, ip"},
      {0x4563, NZCV, 0, false, "cmp r3, ip"},
      {0x46F7, 0, 0, true, "mov pc, lr"},
      {0x4463 & ~0xC0, 0, 0, true, "high-register add of two low registers"},
      {0x4770, 0, 0, true, "bx lr"},
      {kLdrR3, 0, 0, false, "ldr, register offset"},
      {kStrR3, 0, 0, false, "str, immediate"},
      {0x4B01, 0, 0, false, "ldr, pc-relative"},
      {0xB082, 0, 0, false, "sub sp"},
      {0xB430, 0, 0, false, "push {r4, r5}"},
      {0xBD30, 0, 0, true, "pop {r4, r5, pc}"},
      {0xC830, 0, 0, false, "ldmia r0!, {r4, r5}"},
      {0xC031, 0, 0, true, "stmia r0!, {r0, r4, r5}: the base among them"},
      {kBvsNext, 0, 0, true, "bvs"},
      {kBNext, 0, 0, true, "b"},
      {0xDFAB, 0, 0, true, "swi"},
      {0xBE00, 0, 0, true, "bkpt"},
      {kThumbUndefined, 0, 0, true, "undefined"},
      {0xF000, 0, 0, true, "bl prefix"},
      {0xF800, 0, 0, true, "bl suffix"},
  };
  for (const Row& r : rows) {
    const ThumbFlagUse u = thumb_flag_use(r.insn);
    EXPECT_EQ(u.writes, r.writes) << r.what;
    EXPECT_EQ(u.reads, r.reads) << r.what;
    EXPECT_EQ(u.ends, r.ends) << r.what;
  }
}

TEST(ThumbFlags, CarryOverflowDeadOnlyWhereNothingSeesThem) {
  struct Row {
    std::vector<uint16_t> code;  // from the block's start at 0x100
    unsigned at;                 // the instruction asked about
    bool dead;
    const char* what;
  };
  const std::vector<uint16_t> step = {kAddsR0R1R2, kMovsR3R4, kAndsR3R5, kLdrR3, kAddsR0R1R2};
  const Row rows[] = {
      {step, 1, true, "a generator step: written again after a load"},
      {step, 2, false, "not the first partial writer after the full one"},
      {step, 0, false, "a full writer"},
      {step, 3, false, "a load writes no flags"},
      {{kMovsR3R4, kAddsR0R1R2}, 0, false, "no full writer before it in the block"},
      {{kAddsR0R1R2, kMovsR3R4, kAdcsR5R6}, 1, false, "C read"},
      {{kAddsR0R1R2, kMovsR3R4, kBvsNext, kAddsR0R1R2}, 1, false, "a conditional branch"},
      {{kAddsR0R1R2, kMovsR3R4, kBNext, kAddsR0R1R2}, 1, false, "the block ends first"},
      {{kAddsR0R1R2, kMovsR3R4, kThumbUndefined, kAddsR0R1R2}, 1, false, "a trap first"},
      {{kAddsR0R1R2, kMovsR3R4}, 1, false, "no code after it"},
      {{kAddsR0R1R2, kLsrsR3R4, kAdcsR5R6}, 1, true, "lsrs writes the C adcs reads"},
      {{kAddsR0R1R2, kMovsR3R4, kCmpR0R1}, 1, true, "cmp writes both"},
      {{kAddsR0R1R2, kStrR3, kMovsR3R4, kStrR3, kCmpR0R1}, 2, true, "stores in between"},
  };
  for (const Row& r : rows) {
    auto code = [&](uint32_t addr) -> std::optional<uint16_t> {
      const uint32_t i = (addr - 0x100) / 2;
      if (addr < 0x100 || i >= r.code.size()) return std::nullopt;
      return r.code[i];
    };
    EXPECT_EQ(thumb_carry_overflow_dead(0x100, 0x100 + 2 * r.at, code), r.dead) << r.what;
  }
  // Beyond the scan's reach: 40 loads between the partial writer and the next full one.
  std::vector<uint16_t> far = {kAddsR0R1R2, kMovsR3R4};
  far.insert(far.end(), 40, kLdrR3);
  far.push_back(kCmpR0R1);
  auto code = [&](uint32_t addr) -> std::optional<uint16_t> {
    const uint32_t i = (addr - 0x100) / 2;
    return i < far.size() ? std::optional<uint16_t>(far[i]) : std::nullopt;
  };
  EXPECT_FALSE(thumb_carry_overflow_dead(0x100, 0x102, code));
}

// Runs on both cores, hinted on dynarmic: the registers and CPSR at the
// terminator, and at a breakpoint on each instruction.
struct HintedRun {
  const char* name;
  std::vector<uint16_t> code;
  std::vector<std::pair<unsigned, uint32_t>> regs;
};

Block block_of(const HintedRun& r) {
  Block b;
  b.thumb = true;
  b.code = testing::thumb_encodings(std::vector<uint32_t>(r.code.begin(), r.code.end()));
  b.code.push_back({kThumbUndefined, 2});
  b.cpsr = 0x30;  // User, Thumb, flags clear
  b.regs[13] = testing::kScratchMiddle;
  b.regs[15] = kDiffCode;
  for (const auto& [n, v] : r.regs) b.regs[n] = v;
  b.scratch.assign(kScratch.size, 0);
  return b;
}

// The core refers to the run's host, so the run is made in place.
void open(CoreRun& run, bool dynarmic, const ElfImage& empty) {
  MemoryLayout layout = testing::block_layout(empty);
  auto made =
      dynarmic ? make_dynarmic_core(layout, run.host, {}) : make_unicorn_core(layout, run.host, {});
  ASSERT_TRUE(made) << made.error().message;
  run.core = std::move(*made);
}

std::string state(const testing::Outcome& o) {
  std::string s = fmt::format("{} at 0x{:08X}, cpsr 0x{:08X}", testing::stop_name(o.stop.kind),
                              o.stop.pc, o.cpsr);
  for (unsigned n = 0; n < 8; ++n) s += fmt::format(" r{}=0x{:X}", n, o.regs[n]);
  return s;
}

TEST(ThumbFlags, HintedRunsKeepEveryFlagSomethingSees) {
  const uint32_t kP = 0x80000000;  // adds of two of them sets C, V and Z
  const HintedRun runs[] = {
      {"adcs reads the carry", {kAddsR0R1R2, kMovsR3R4, kAdcsR5R6}, {{1, kP}, {2, kP}, {4, 5}}},
      {"bvs reads the overflow",
       {kAddsR0R1R2, kMovsR3R4, kBvsNext, 0x2601, 0x2702},  // movs r6, #1 skipped; movs r7, #2
       {{1, kP}, {2, kP}, {4, 5}}},
      {"the block ends with C and V live", {kAddsR0R1R2, kMovsR3R4}, {{1, kP}, {2, kP}, {4, 5}}},
      {"hinted: lsrs writes the carry adcs reads",
       {kAddsR0R1R2, kLsrsR3R4, kAdcsR5R6},
       {{1, 0x7FFFFFFF}, {2, 1}, {4, 3}}},
      {"hinted: a generator step",
       {kAddsR0R1R2, kMovsR3R4, kAndsR3R5, kLdrR3, kAddsR0R1R2, kStrR3, kLsrsR3R4, kAndsR3R5,
        kCmpR0R1},
       {{1, kP}, {2, kP}, {4, testing::kScratchMiddle}, {5, 0x3C}, {6, testing::kScratchMiddle}}},
  };
  ElfImage empty;
  for (const HintedRun& r : runs) {
    const Block b = block_of(r);
    CoreRun uc, jit;
    open(uc, false, empty);
    open(jit, true, empty);
    ASSERT_TRUE(uc.core && jit.core);
    EXPECT_EQ(state(jit.run(b)), state(uc.run(b))) << r.name;
    // A stop at each instruction sees the flags as they are there.
    for (size_t i = 1; i < r.code.size(); ++i) {
      const uint32_t at = kDiffCode + static_cast<uint32_t>(2 * i);
      CoreRun u, j;
      open(u, false, empty);
      open(j, true, empty);
      ASSERT_TRUE(u.core && j.core);
      u.core->set_breakpoint(at, true);
      j.core->set_breakpoint(at, true);
      EXPECT_EQ(state(j.run(b)), state(u.run(b))) << r.name << ", breakpoint " << i;
    }
  }
}

}  // namespace
}  // namespace tarn::emu
