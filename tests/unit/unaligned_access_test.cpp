// Unaligned word and halfword accesses through whole runs, as an ARM926 with
// alignment checking off makes them: rotated LDR and SWP loads, stores and
// LDM/STM/LDRD at the address rounded down, halfwords at the halfword
// rounded down, and the word-only window judged by the access as made.
// Storage at 0x10001000 holds 11223344 55667788 (r1, r2) when each program
// starts; r4 points at it. main's result is r0.
#include "sim/emu/unaligned_access.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/emu/emulator.h"
#include "tests/support/arm_code.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/image_run.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::FakePlatform;
using testing::kBxLr;
using testing::kCodeBase;
// ARM code, or Thumb halfwords after the switch to Thumb state, each then bx lr.
const auto arm = testing::arm_returning;
const auto thumb = testing::thumb_returning;

constexpr uint32_t kSetUp[] = {
    0xE3A01411, 0xE3811822, 0xE3811C33, 0xE3811044,  // r1 = 0x11223344
    0xE3A02455, 0xE3822866, 0xE3822C77, 0xE3822088,  // r2 = 0x55667788
    0xE3A04201, 0xE2844A01,                          // r4 = 0x10001000
    0xE5841000, 0xE5842004,                          // str r1, [r4]; str r2, [r4, #4]
};

struct Case {
  const char* name;
  std::vector<uint32_t> words;  // after the set-up
  uint32_t result;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An image built from b, run to its end on core and memory path.
std::unique_ptr<testing::ImageRun> run_image(const ElfBuilder& b, CoreKind core,
                                             bool fast_memory = false, bool ir_memory = false,
                                             bool page_table = false) {
  EmulatorOptions options;
  options.core = core;
  options.fast_memory = fast_memory;
  options.ir_memory = ir_memory;
  options.page_table_memory = page_table;
  return testing::run_image(b, options);
}

const Case kCases[] = {
    {"LdrPlus1", arm({0xE5940001}), 0x44112233},  // ldr r0, [r4, #1]
    {"LdrPlus2", arm({0xE5940002}), 0x33441122},
    {"LdrPlus3", arm({0xE5940003}), 0x22334411},
    // b +0; ldr r0, [r4, #1]: the load's block is translated on the way from
    // the first, with the host's alignment check set.
    {"LdrAfterABranch", arm({0xEAFFFFFF, 0xE5940001}), 0x44112233},
    {"LdrRegister", arm({0xE3A05003, 0xE7940005}), 0x22334411},  // mov r5, #3; ldr r0, [r4, r5]
    // str r2, [r4, #1]; r0 = [r4] + [r4, #4]
    {"StrRoundsDown", arm({0xE5842001, 0xE5940000, 0xE5943004, 0xE0800003}), 0xAACCEF10},
    {"LdmIgnoresLowBits",
     arm({0xE2845002, 0xE8950003, 0xE0200001}),  // add r5, r4, #2; ldmia r5, {r0, r1}; eor r0, r1
     0x444444CC},
    {"LdmWritesBackFromTheBase",
     arm({0xE2845002, 0xE8B50003, 0xE0450004}),  // ldmia r5!, {r0, r1}; sub r0, r5, r4
     10},
    {"StmIgnoresLowBits",
     arm({0xE2845003, 0xE3A00007, 0xE3A03009, 0xE8850009,  // stmia r4+3, {r0 = 7, r3 = 9}
          0xE5940000, 0xE5943004, 0xE0800003}),            // r0 = [r4] + [r4, #4]
     16},
    {"LdrhOdd", arm({0xE1D400B3}), 0x3344},                  // ldrh r0, [r4, #3]
    {"LdrshOdd", arm({0xE1D400F5}), 0x5566},                 // ldrsh r0, [r4, #5]
    {"StrhOdd", arm({0xE1C420B3, 0xE5940000}), 0x11227788},  // strh r2, [r4, #3]; ldr r0, [r4]
    {"LdrdWordsRoundedDown", arm({0xE1C400D1, 0xE0200001}), 0x444444CC},  // ldrd r0, [r4, #1]; eor
    {"Swp",
     arm({0xE2845001, 0xE3A03005, 0xE1050093, 0xE5943000,  // swp r0, r3 = 5, [r4+1]; r3 = [r4]
          0xE0800003}),
     0x44112238},
    // ldr r0, [pc, #1] of the word after the first bx lr.
    {"LdrFromCode", arm({0xE59F0001, kBxLr, 0x11223344}), 0x44112233},
    {"LdrPcRotatesTheTarget",  // [r4] = 0x00004010; ldr pc, [r4, #1] -> 0x10000040 (+0x40)
     arm({0xE3A03901, 0xE3833010, 0xE5843000, 0xE594F001, 0xE3A00007}), 7},
    {"ThumbLdr", thumb({0x2502, 0x5960}), 0x33441122},  // movs r5, #2; ldr r0, [r4, r5]
    {"ThumbPopIgnoresLowBits",  // add r5, r4, #2; mov sp, r5; pop {r0, r1}; eor r0, r1
     thumb({0x1CA5, 0x46AD, 0xBC03, 0x4048}), 0x444444CC},
    // ldrd r0, [r4, #4]: r1 = 0
    {"LdrdAtAWordIsTwoWords", arm({0xE1C400D4, 0xE0200001}), 0x55667788},
    {"StrdRoundsDown",  // strd r0 = 7, r1 = 9, [r4, #3]; r0 = [r4] * 16 + [r4, #4]
     arm({0xE3A00007, 0xE3A01009, 0xE1C400F3, 0xE5940000, 0xE5941004, 0xE0810200}), 0x79},
    // Conditional loads, the condition passing and failing: ldrne r5, [r4, #1]
    // loads the first time round a loop of two and is skipped the second.
    {"ConditionalLdr",
     arm({0xE3A00000, 0xE3A07002, 0xE2577001, 0x15945001, 0xE0800005, 0xE3A05000, 0x1AFFFFFA}),
     0x44112233},
    {"ConditionalLdm",  // movs r6, #1; ldmneia r5 (r4 + 2), {r0, r1}; ldmeqia r4, {r0}; eor
     arm({0xE2845002, 0xE3B06001, 0x18950003, 0x08940001, 0xE0200001}), 0x444444CC},
    {"WindowTakesAnUnalignedWord",
     arm({0xE3A05001, 0xE5852000, 0xE3A06000, 0xE5960000}),  // str r2, [#1]; ldr r0, [#0]
     0x55667788},
    // movs r6, #1; strne r2, [r4, #1] stores; streq r1, [r4, #5] does not; ldr r0, [r4]
    {"ConditionalStr", arm({0xE3B06001, 0x15842001, 0x05841005, 0xE5940000}), 0x55667788},
    {"ThumbPushRoundsDown",  // sp = r4 + 15; push {r1, r2} to r4 + 4; ldr r0, [r4, #4]
     thumb({0x1DE5, 0x3508, 0x46AD, 0xB406, 0x6860}), 0x11223344},
    {"ThumbLdmiaWritesBackAsMade",  // r5 = r4 + 3; ldmia r5!, {r0, r1}; r0 ^= r1 ^ r5
     thumb({0x1CE5, 0xCD03, 0x4048, 0x4068}), 0x444444CC ^ 0x1000100B},
    // One block: movs r7, #0; movs r6, #1; adds r5, r4, #2; thirteen times ldr r0, [r4];
    // adds r7, r0; then ldmia r5!, {r0}; eors r0, r1; ldr r3, [r4, r6]; eors r0, r3. The
    // LDMIA after a dozen LDRs does not rotate (r0 ^ r1 is 0), and the LDR after it does.
    {"ThumbLdmiaAmongManyLdrs",
     thumb({0x2700, 0x2601, 0x1CA5, 0x6820, 0x183F, 0x6820, 0x183F, 0x6820, 0x183F,
            0x6820, 0x183F, 0x6820, 0x183F, 0x6820, 0x183F, 0x6820, 0x183F, 0x6820,
            0x183F, 0x6820, 0x183F, 0x6820, 0x183F, 0x6820, 0x183F, 0x6820, 0x183F,
            0x6820, 0x183F, 0xCD01, 0x4048, 0x59A3, 0x4058}),
     0x44112233},
};

// The cores, and the JIT's two exact memory paths: its default (fastmem
// with the host's alignment check) and the page table.
struct CorePath {
  CoreKind core;
  bool page_table;
  const char* name;
};
constexpr CorePath kPaths[] = {{CoreKind::kUnicorn, false, "unicorn"},
                               {CoreKind::kDynarmic, false, "dynarmic"},
                               {CoreKind::kDynarmic, true, "dynarmic_page_table"}};

class Unaligned : public ::testing::TestWithParam<std::tuple<Case, CorePath>> {};

TEST_P(Unaligned, AccessesAsAnArm926) {
  const auto& [c, path] = GetParam();
  std::vector<uint32_t> words(std::begin(kSetUp), std::end(kSetUp));
  words.insert(words.end(), c.words.begin(), c.words.end());
  ElfBuilder b;
  b.code(kCodeBase, words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  auto ran = run_image(b, path.core, false, false, path.page_table);
  ASSERT_TRUE(ran);
  const FakePlatform& platform = ran->platform;
  EXPECT_EQ(platform.why, platform::RunEnd::kMainReturned) << platform.diagnosis;
  EXPECT_EQ(uint32_t(platform.detail), c.result)
      << fmt::format("0x{:08X}", static_cast<uint32_t>(platform.detail));
}

// A halfword store into the window is still refused, at the halfword it
// reaches, and is not made. These checks hold with the JIT's fast memory too.
struct Checked {
  CoreKind core;
  bool fast_memory;
  bool ir_memory = false;
  bool page_table = false;
};
class UnalignedChecks : public ::testing::TestWithParam<Checked> {};

TEST_P(UnalignedChecks, RefusesAnOddHalfwordAtItsHalfword) {
  const auto [core, fast_memory, ir_memory, page_table] = GetParam();
  ElfBuilder b;
  // mov r5, #3; r0 = 0xABCD; strh r0, [r5]
  b.code(kCodeBase, arm({0xE3A05003, 0xE3A00CAB, 0xE38000CD, 0xE1C500B0}))
      .symbol("_start", kCodeBase);
  auto ran = run_image(b, core, fast_memory, ir_memory, page_table);
  ASSERT_TRUE(ran);
  const FakePlatform& platform = ran->platform;
  EXPECT_EQ(platform.why, platform::RunEnd::kWindowStore);
  EXPECT_NE(platform.diagnosis.find("halfword store to 0x00000002"), std::string::npos)
      << platform.diagnosis;
  uint8_t window[4];
  ASSERT_TRUE(ran->emulator->read_memory(0, window));
  EXPECT_EQ(std::vector<uint8_t>(window, window + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// A store to read-only code, unaligned or not, faults at its address and
// leaves the code as it was.
TEST_P(UnalignedChecks, StoreToCodeFaultsAndChangesNothing) {
  for (uint32_t offset : {1u, 0u, 4u}) {
    ElfBuilder b;
    b.code(kCodeBase,
           arm({0xE3A05201, 0xE2855000 | offset, 0xE5851000}))  // str r1, [code + offset]
        .symbol("_start", kCodeBase);
    auto ran = run_image(b, GetParam().core, GetParam().fast_memory, GetParam().ir_memory,
                         GetParam().page_table);
    ASSERT_TRUE(ran);
    const FakePlatform& platform = ran->platform;
    EXPECT_EQ(platform.why, platform::RunEnd::kCpuFault) << platform.diagnosis;
    EXPECT_NE(platform.diagnosis.find(fmt::format("{:08x}", kCodeBase + offset)), std::string::npos)
        << platform.diagnosis;
    EXPECT_NE(platform.diagnosis.find("at pc=0x10000008: str r1, [r5]"), std::string::npos)
        << platform.diagnosis;
    uint8_t code[8];
    ASSERT_TRUE(ran->emulator->read_memory(kCodeBase, code));
    EXPECT_EQ(std::vector<uint8_t>(code, code + 8),
              (std::vector<uint8_t>{0xE3, 0xA0, 0x52, 0x01, 0xE2, 0x85, 0x50,
                                    static_cast<uint8_t>(offset)}))
        << "offset " << offset;
  }
}

// The store is named though the run came to its block by a branch:
// mov r5, #code; b +8; str r1, [r5].
TEST_P(UnalignedChecks, StoreToCodeInALaterBlockNamesTheStore) {
  ElfBuilder b;
  b.code(kCodeBase, arm({0xE3A05201, 0xEAFFFFFF, 0xE5851000})).symbol("_start", kCodeBase);
  auto ran = run_image(b, GetParam().core, GetParam().fast_memory, GetParam().ir_memory,
                       GetParam().page_table);
  ASSERT_TRUE(ran);
  const FakePlatform& platform = ran->platform;
  EXPECT_EQ(platform.why, platform::RunEnd::kCpuFault) << platform.diagnosis;
  EXPECT_NE(platform.diagnosis.find("at pc=0x10000008: str r1, [r5]"), std::string::npos)
      << platform.diagnosis;
}

TEST(UnalignedRule, RotationAndRoundedAddresses) {
  EXPECT_EQ(rotated_word(0x11223344, 0x1001), 0x44112233u);
  EXPECT_EQ(rotated_word(0x11223344, 0x1000), 0x11223344u);
  EXPECT_EQ(aligned_address(0x1003, 4), 0x1000u);
  EXPECT_EQ(aligned_address(0x1003, 2), 0x1002u);
  EXPECT_EQ(aligned_address(0x1003, 1), 0x1003u);
  for (uint32_t ldr : {0xE5940001u, 0xE7940005u, 0xE4B40004u, 0xE1050093u}) {  // ldr, ldrt, swp
    EXPECT_TRUE(arm_loads_rotated_word(ldr)) << std::hex << ldr;
  }
  for (uint32_t other : {0xE5D40001u, 0xE8950003u, 0xE1C400D1u, 0xE5840001u, 0xE1450093u}) {
    EXPECT_FALSE(arm_loads_rotated_word(other)) << std::hex << other;  // ldrb, ldm, ldrd, str, swpb
  }
  EXPECT_TRUE(thumb_loads_rotated_word(0x5960));   // ldr r0, [r4, r5]
  EXPECT_TRUE(thumb_loads_rotated_word(0x6860));   // ldr r0, [r4, #4]
  EXPECT_FALSE(thumb_loads_rotated_word(0xCC03));  // ldmia r4!, {r0, r1}
}

INSTANTIATE_TEST_SUITE_P(
    Cores, Unaligned, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kPaths)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
INSTANTIATE_TEST_SUITE_P(Cores, UnalignedChecks,
                         ::testing::Values(Checked{CoreKind::kUnicorn, false},
                                           Checked{CoreKind::kDynarmic, false},
                                           Checked{CoreKind::kDynarmic, true},
                                           Checked{CoreKind::kDynarmic, false, true},
                                           Checked{CoreKind::kDynarmic, false, false, true}),
                         [](const auto& info) {
                           return std::string(core_name(info.param.core)) +
                                  (info.param.fast_memory ? "_fast_memory" : "") +
                                  (info.param.ir_memory ? "_ir_memory" : "") +
                                  (info.param.page_table ? "_page_table" : "");
                         });

}  // namespace
}  // namespace tarn::emu
