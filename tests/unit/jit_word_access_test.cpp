// The transfers the JIT core makes in its own code (sim/emu/jit_word_access.h),
// where a per-encoding table cannot reach: a fault or a refused bus access
// in the middle of a block names the address as made though other transfers
// surround it, and a Thumb POP with pc from an unaligned stack pointer (the
// guarded path) loads, writes back, counts and faults as on the Unicorn core.
// Storage at 0x10001000 holds 11223344 55667788 when each program starts;
// r4 points at it. main's result is r0.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/emu/emulator.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/image_run.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::kCodeBase;

constexpr uint32_t kSetUp[] = {
    0xE3A01411, 0xE3811822, 0xE3811C33, 0xE3811044,  // r1 = 0x11223344
    0xE3A02455, 0xE3822866, 0xE3822C77, 0xE3822088,  // r2 = 0x55667788
    0xE3A04201, 0xE2844A01,                          // r4 = 0x10001000
    0xE5841000, 0xE5842004,                          // str r1, [r4]; str r2, [r4, #4]
};
constexpr uint32_t kToThumb[] = {0xE28FC001, 0xE12FFF1C};  // add ip, pc, #1; bx ip

// The set-up, then words, as main; run to its end on core.
std::unique_ptr<testing::ImageRun> run(const std::vector<uint32_t>& words, CoreKind core) {
  std::vector<uint32_t> code(std::begin(kSetUp), std::end(kSetUp));
  code.insert(code.end(), words.begin(), words.end());
  ElfBuilder b;
  b.code(kCodeBase, code).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  EmulatorOptions options;
  options.core = core;
  options.ir_memory = true;  // the path this tests; Unicorn ignores it
  return testing::run_image(b, options);
}

struct FaultCase {
  const char* name;
  std::vector<uint32_t> words;
  platform::RunEnd why;
  uint32_t address;  // as made, in the diagnosis
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    // str r1, [r4, #1]; str r1, [r5 = code, #3]; str r1, [r4, #2]
    {"StoreToCodeBetweenStores",
     {0xE3A05201, 0xE5841001, 0xE5851003, 0xE5841002, 0xE12FFF1E},
     platform::RunEnd::kCpuFault,
     0x10000003},
    // ldr r0, [r4, #1]; ldr r3, [r6 = 0x20000000, #2]; ldr r0, [r4, #3]
    {"UnmappedLoadBetweenLoads",
     {0xE3A06202, 0xE5940001, 0xE5963002, 0xE5940003, 0xE12FFF1E},
     platform::RunEnd::kCpuFault,
     0x20000002},
    // ldr r0, [r4]; ldr r3, [r6 = bus page, #1]: refused at the address as made
    {"UnalignedBusLoadAfterALoad",
     {0xE3A066D8, 0xE5940000, 0xE5963001, 0xE12FFF1E},
     platform::RunEnd::kCpuFault,
     0x0D800001},
    // stmia r5 (r4 + 3), {r0, r1}, then str r1, [r6 = code, #1]
    {"StoreToCodeAfterAStm",
     {0xE2845003, 0xE3A06201, 0xE8850003, 0xE5861001, 0xE12FFF1E},
     platform::RunEnd::kCpuFault,
     0x10000001},
    // Thumb: r5 = 0x20000001; mov sp, r5; pop {r0, pc}
    {"ThumbPopPcFromAnUnmappedUnalignedStack",
     {kToThumb[0], kToThumb[1], 0x25012620, 0x06361975, 0x46ADBD01},
     platform::RunEnd::kCpuFault,
     0x20000001},
};

class TransferFaults : public ::testing::TestWithParam<std::tuple<FaultCase, CoreKind>> {};

TEST_P(TransferFaults, NameTheAddressAsMade) {
  const auto& [c, core] = GetParam();
  auto ran = run(c.words, core);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->platform.why, c.why) << ran->platform.diagnosis;
  const std::string& d = ran->platform.diagnosis;
  EXPECT_TRUE(d.find(fmt::format("{:08x}", c.address)) != std::string::npos ||
              d.find(fmt::format("{:08X}", c.address)) != std::string::npos)
      << d;
}

// Thumb: r5 = r4 + offset; the pc word's address is stored at [r4, #4];
// mov sp, r5; pop {r0, pc}; at the target: r0 += sp - r4. The words come
// from the address rounded down and sp moves by 8 from where it was.
std::vector<uint32_t> pop_pc(unsigned offset) {
  constexpr uint32_t kLanding = kCodeBase + 4 * (std::size(kSetUp) + 7);
  return {0xE3A03201,                            // mov r3, #0x10000000
          0xE3833000 | ((kLanding | 1) & 0xFF),  // orr r3, r3, #landing | 1
          0xE5843004,                            // str r3, [r4, #4]
          kToThumb[0],
          kToThumb[1],
          0x1C2546AD | offset << 22,  // adds r5, r4, #offset; mov sp, r5
          0xBD0146C0,                 // pop {r0, pc}; nop
          0x46691B09,                 // landing: mov r1, sp; subs r1, r1, r4
          0x18404770};                // adds r0, r0, r1; bx lr
}

class GuardedPop : public ::testing::TestWithParam<unsigned> {};

TEST_P(GuardedPop, LoadsRoundedDownAndWritesBackAsMade) {
  const unsigned offset = GetParam();
  auto dynarmic = run(pop_pc(offset), CoreKind::kDynarmic);
  auto unicorn = run(pop_pc(offset), CoreKind::kUnicorn);
  ASSERT_TRUE(dynarmic && unicorn);
  for (const testing::ImageRun* ran : {dynarmic.get(), unicorn.get()}) {
    EXPECT_EQ(ran->platform.why, platform::RunEnd::kMainReturned) << ran->platform.diagnosis;
    EXPECT_EQ(static_cast<uint32_t>(ran->platform.detail), 0x11223344u + offset + 8)
        << fmt::format("0x{:08X}", static_cast<uint32_t>(ran->platform.detail));
  }
  EXPECT_EQ(dynarmic->emulator->instructions(), unicorn->emulator->instructions());
}

// Twice round a loop, so that the second time runs the translation the
// first made (after an unaligned stack, the JIT makes that POP by its
// callbacks).
TEST(GuardedPop, RunsAgainAfterTheTrap) {
  // r7 = 2; loop: r5 = r4 + 2; ... pop {r0, pc} lands on: subs r7, #1; bne loop
  constexpr uint32_t kLanding = kCodeBase + 4 * (std::size(kSetUp) + 7);
  const std::vector<uint32_t> words = {
      0xE3A03201, 0xE3833000 | ((kLanding | 1) & 0xFF), 0xE5843004, kToThumb[0], kToThumb[1],
      0x27021CA5,  // movs r7, #2; loop: adds r5, r4, #2
      0x46ADBD01,  // mov sp, r5; pop {r0, pc}
      0x3F01D1FA,  // landing: subs r7, #1; bne loop
      0x477046C0,  // bx lr
  };
  for (CoreKind core : {CoreKind::kDynarmic, CoreKind::kUnicorn}) {
    auto ran = run(words, core);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->platform.why, platform::RunEnd::kMainReturned) << ran->platform.diagnosis;
    EXPECT_EQ(static_cast<uint32_t>(ran->platform.detail), 0x11223344u) << core_name(core);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, TransferFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Values(CoreKind::kUnicorn,
                                                              CoreKind::kDynarmic)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  core_name(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(StackOffsets, GuardedPop, ::testing::Values(0u, 1u, 2u, 3u));

}  // namespace
}  // namespace tarn::emu
