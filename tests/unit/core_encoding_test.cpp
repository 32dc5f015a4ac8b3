// Single encodings on both cores, against results worked out by hand from
// the ARMv5TE rules (as an ARM926 in BE-32 with alignment checking off runs
// them) and from the choices recorded for the cases the architecture leaves
// UNPREDICTABLE in User mode. The scratch area holds 11 22 33 44 55 66 77 88
// at kScratchMiddle (M below) and zeros elsewhere; registers not named start
// at zero; CPSR is User mode with the flags clear. Each case states every
// register, byte and flag it changes: anything else must be as it started.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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
using testing::Outcome;

constexpr uint32_t M = testing::kScratchMiddle;
constexpr uint32_t kUser = 0x10, kThumb = 0x20;

enum class Cores { kNone, kUnicorn, kDynarmic, kBoth };

struct Case {
  const char* name;
  bool thumb;
  std::vector<Encoding> code;  // the terminator is added
  std::vector<std::pair<unsigned, uint32_t>> regs;
  // What the run leaves: the stop (an undefined instruction at this byte
  // offset, or -1: the terminator), the registers and bytes it changes, and
  // CPSR and the instruction count where given.
  int undefined_at;
  std::vector<std::pair<unsigned, uint32_t>> want_regs;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want_bytes;
  std::optional<uint32_t> want_cpsr;
  std::optional<uint64_t> want_instructions;
  // A core known to run this case wrongly today, and why; left out unless
  // DORN_CORE_DIFF_ALL=1 (or a list naming "single").
  Cores known_wrong = Cores::kNone;
  const char* reason = "";
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ARM words, or Thumb halfwords and BL/BLX pairs.
const auto arm = testing::arm_encodings;
const auto thumb = testing::thumb_encodings;

// One undefined instruction, nothing changed, counted as one.
Case undefined(const char* name, bool in_thumb, std::vector<Encoding> code,
               Cores wrong = Cores::kNone, const char* reason = "") {
  return {name, in_thumb, std::move(code), {{1, 0x1234}}, 0, {}, {}, {}, 1, wrong, reason};
}

const Case kCases[] = {
    // Unaligned word loads rotate the aligned word right by 8 x address[1:0].
    {"LdrUnalignedRotates",
     false,
     arm({0xE5910000, 0xE5912001, 0xE5913002, 0xE5914003}),  // ldr r0/r2/r3/r4, [r1, #0-3]
     {{1, M}},
     -1,
     {{0, 0x11223344}, {2, 0x44112233}, {3, 0x33441122}, {4, 0x22334411}},
     {},
     {},
     5},
    {"ThumbLdrUnalignedRotates",
     true,
     thumb({0x588D, 0x58CE, 0x590F}),  // ldr r5/r6/r7, [r1, r2/r3/r4]
     {{1, M}, {2, 1}, {3, 2}, {4, 3}},
     -1,
     {{5, 0x44112233}, {6, 0x33441122}, {7, 0x22334411}},
     {},
     {},
     4},
    // Unaligned word stores write the word rounded down; writeback keeps the
    // unrounded address.
    {"StrUnalignedWritesTheWordBelow",
     false,
     arm({0xE5810002, 0xE5A15005}),  // str r0, [r1, #2]; str r5, [r1, #5]!
     {{0, 0xAABBCCDD}, {1, M}, {5, 0x01020304}},
     -1,
     {{1, M + 5}},
     {{M, {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04}}},
     {},
     3},
    {"ThumbStrUnalignedWritesTheWordBelow",
     true,
     thumb({0x5088}),  // str r0, [r1, r2]
     {{0, 0xAABBCCDD}, {1, M}, {2, 7}},
     -1,
     {},
     {{M + 4, {0xAA, 0xBB, 0xCC, 0xDD}}},
     {},
     2},
    // LDM/STM ignore address[1:0]; writeback adds 4 per register to Rn as it was.
    {"LdmStmIgnoreTheLowAddressBits",
     false,
     arm({0xE8B1000C, 0xE885000C}),  // ldmia r1!, {r2, r3}; stmia r5, {r2, r3}
     {{1, M + 2}, {5, M + 0x13}},
     -1,
     {{1, M + 10}, {2, 0x11223344}, {3, 0x55667788}},
     {{M + 0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
     {},
     3},
    {"ThumbLdmStmIgnoreTheLowAddressBits",
     true,
     thumb({0xC90C, 0xC50C}),  // ldmia r1!, {r2, r3}; stmia r5!, {r2, r3}
     {{1, M + 3}, {5, M + 0x11}},
     -1,
     {{1, M + 11}, {2, 0x11223344}, {3, 0x55667788}, {5, M + 0x19}},
     {{M + 0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
     {},
     3},
    // strh r3, [r4, #-4]: the halfword at r4 - 4, r4 unchanged.
    {"StrhNegativeOffset",
     false,
     arm({0xE14430B4}),
     {{3, 0x12345678}, {4, M + 8}},
     -1,
     {},
     {{M + 4, {0x56, 0x78}}},
     {},
     2},
    // Coprocessors: CP15 is privileged and no other coprocessor answers, so
    // every form is undefined in User mode (the decode-gate test holds MRC,
    // MCR2, CDP and MCRR; these are the other forms).
    undefined("McrCp15", false, arm({0xEE010F10})),
    undefined("Ldc", false, arm({0xED910100})),
    undefined("Stc", false, arm({0xED810100})),
    undefined("Mrrc", false, arm({0xEC510F00})),
    undefined("Cdp2", false, arm({0xFE000100})),
    // Thumb BL and BLX halves are one instruction each.
    {"ThumbBlPairCountsTwo",
     true,
     thumb({0xF000F800, 0x2001}),  // bl .+4; movs r0, #1
     {},
     -1,
     {{0, 1}, {14, kDiffCode + 5}},
     {},
     {},
     4},
    {"ArmBlCountsOne",
     false,
     arm({0xEB000000, 0xE3A00002, 0xE3A00001}),  // bl .+8; (skipped); mov r0, #1
     {},
     -1,
     {{0, 1}, {14, kDiffCode + 4}},
     {},
     {},
     3},
    // A lone prefix sets lr = its address + 4 + (offset << 12); a lone
    // suffix branches to lr + (offset << 1) and sets lr = next | 1.
    {"ThumbLoneBlPrefix",
     true,
     thumb({0xF001, 0x2001}),  // bl prefix, offset 1; movs r0, #1
     {},
     -1,
     {{0, 1}, {14, kDiffCode + 4 + 0x1000}},
     {},
     {},
     3},
    {"ThumbLoneBlSuffix",
     true,
     thumb({0xF802, 0x2002, 0x46C0, 0x46C0, 0x46C0,
            0x2001}),  // bl suffix, offset 2; ...; movs r0, #1
     {{14, kDiffCode + 6}},
     -1,
     {{0, 1}, {14, kDiffCode + 3}},
     {},
     {},
     3},
    // The interface's CPSR is ARMv5TE's: no E bit, and data stay big-endian.
    {"CpsrIsArmv5te",
     false,
     arm({0xE5801000, 0xE10F2000}),  // str r1, [r0]; mrs r2, cpsr
     {{0, M}, {1, 0xA1B2C3D4}},
     -1,
     {{2, kUser}},
     {{M, {0xA1, 0xB2, 0xC3, 0xD4}}},
     kUser,
     3},
};

bool run_known() { return testing::known_put_back("single"); }

class SingleEncoding : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(SingleEncoding, RunsAsArmv5teDefines) {
  const auto& [c, on_dynarmic] = GetParam();
  Cores core = on_dynarmic ? Cores::kDynarmic : Cores::kUnicorn;
  if ((c.known_wrong == core || c.known_wrong == Cores::kBoth) && !run_known()) {
    GTEST_SKIP() << "known disagreement: " << c.reason;
  }
  ElfImage empty;
  MemoryLayout layout = testing::block_layout(empty);
  CoreRun run;
  auto made = on_dynarmic ? make_dynarmic_core(layout, run.host, {})
                          : make_unicorn_core(layout, run.host, {});
  ASSERT_TRUE(made) << made.error().message;
  run.core = std::move(*made);

  Block b;
  b.thumb = c.thumb;
  b.code = c.code;
  b.code.push_back(c.thumb ? Encoding{kThumbUndefined, 2} : Encoding{kArmUndefined, 4});
  b.cpsr = kUser | (c.thumb ? kThumb : 0);
  b.regs[13] = M + 0x800;
  b.regs[15] = kDiffCode;
  for (const auto& [r, v] : c.regs) b.regs[r] = v;
  b.scratch.assign(kScratch.size, 0);
  const uint8_t pattern[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  std::copy(std::begin(pattern), std::end(pattern), b.scratch.begin() + (M - kScratch.base));

  Outcome o = run.run(b);

  // Every difference from the hand-worked result, in one message.
  std::string wrong;
  uint32_t stop_pc = c.undefined_at < 0 ? b.end_pc() : kDiffCode + uint32_t(c.undefined_at);
  if (o.stop.kind != CoreStop::kUndefined || o.stop.pc != stop_pc) {
    wrong += fmt::format("stop: {} at 0x{:08X} {}, want undefined at 0x{:08X}\n",
                         testing::stop_name(o.stop.kind), o.stop.pc, o.stop.what, stop_pc);
  }
  std::array<uint32_t, 16> want = b.regs;
  for (const auto& [r, v] : c.want_regs) want[r] = v;
  want[15] = stop_pc;
  for (unsigned r = 0; r < 16; ++r) {
    if (o.regs[r] != want[r]) {
      wrong += fmt::format("r{}: 0x{:08X}, want 0x{:08X}\n", r, o.regs[r], want[r]);
    }
  }
  uint32_t cpsr = c.want_cpsr.value_or(b.cpsr);
  if (o.cpsr != cpsr) wrong += fmt::format("cpsr: 0x{:08X}, want 0x{:08X}\n", o.cpsr, cpsr);
  std::vector<uint8_t> bytes = b.scratch;
  for (const auto& [addr, v] : c.want_bytes) {
    std::copy(v.begin(), v.end(), bytes.begin() + (addr - kScratch.base));
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (o.scratch[i] != bytes[i]) {
      wrong += fmt::format("byte 0x{:08X}: {:02X}, want {:02X}\n", kScratch.base + i, o.scratch[i],
                           bytes[i]);
    }
  }
  if (c.want_instructions && o.instructions != *c.want_instructions) {
    wrong += fmt::format("instructions: {}, want {}\n", o.instructions, *c.want_instructions);
  }
  if (!o.faults.empty()) wrong += fmt::format("a bad access at 0x{:08X}\n", o.faults[0].addr);
  EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(Cores, SingleEncoding,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_dynarmic" : "_unicorn");
                         });

}  // namespace
}  // namespace tarn::emu
