// The decode gate through whole runs on both cores: encodings of later
// architectures must take the undefined-instruction exception (a CPU fault
// at their pc) as on an ARM926, and ARMv5TE's own must run and give their
// results. Each program ends with r0 as main's result.
#include "sim/emu/armv5te_decode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/emu/emulator.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::FakePlatform;
using testing::kCodeBase;

using testing::kBxLr;
// ARM code, or Thumb halfwords at kCodeBase + 8, each then bx lr.
const auto arm = testing::arm_returning;
const auto thumb = testing::thumb_returning;

struct Case {
  const char* name;
  std::vector<uint32_t> words;
  // Undefined at this offset from kCodeBase, or (-1) main returns result.
  int undefined_at;
  uint32_t result;
};
// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // ARMv6 and later in ARM state.
    {"Rev", arm({0xE6BF0F31}), 0, 0},    // rev r0, r1
    {"Rev16", arm({0xE6BF0FB1}), 0, 0},  // rev16 r0, r1
    {"Sxtb", arm({0xE6AF0071}), 0, 0},   // sxtb r0, r1
    {"Uxtb", arm({0xE6EF0071}), 0, 0},   // uxtb r0, r1
    {"Sel", arm({0xE6810FB2}), 0, 0},    // sel r0, r1, r2
    {"Ldrex", arm({0xE1910F9F}), 0, 0},  // ldrex r0, [r1]
    {"Strex", arm({0xE1810F92}), 0, 0},  // strex r0, r2, [r1]
    {"Umaal", arm({0xE0410392}), 0, 0},  // umaal r0, r1, r2, r3
    {"Ldrht", arm({0xE0F100B2}), 0, 0},
    {"Strht", arm({0xE3A00001, 0xE0E100B2}), 4,
     0},  // mov r0, #1; strht r0, [r1], #2  // ldrht r0, [r1], #2: unpredictable on v5
    {"Setend", arm({0xF1010200}), 0, 0},  // setend be
    {"Cps", arm({0xF10C0080}), 0, 0},     // cpsid i
    {"Clrex", arm({0xF57FF01F}), 0, 0},   // clrex
    {"Movw", arm({0xE3010234}), 0, 0},    // movw r0, #0x1234
    {"Movt", arm({0xE3400001}), 0, 0},    // movt r0, #1
    // ARMv6 and later in Thumb state.
    {"ThumbRev", thumb({0xBA08}), 8, 0},                 // rev r0, r1
    {"ThumbRev16", thumb({0xBA48}), 8, 0},               // rev16 r0, r1
    {"ThumbSxtb", thumb({0xB248}), 8, 0},                // sxtb r0, r1
    {"ThumbUxtb", thumb({0xB2C8}), 8, 0},                // uxtb r0, r1
    {"ThumbCps", thumb({0xB672}), 8, 0},                 // cpsid i
    {"ThumbSetend", thumb({0xB658}), 8, 0},              // setend be
    {"ThumbCbz", thumb({0xB100}), 8, 0},                 // cbz r0, .+4
    {"ThumbCbnzLater", thumb({0x2001, 0xB900}), 10, 0},  // movs r0, #1; cbnz r0, .+4
    {"ThumbNopHint", thumb({0xBF00}), 8, 0},             // nop (the Thumb-2 hint)
    {"ThumbWfi", thumb({0x2001, 0xBF30}), 10, 0},        // movs r0, #1; wfi
    // The first halfwords of Thumb-2's movw, mrs and ldr.w are BL halves on
    // ARMv5TE: a prefix sets LR from its offset, a suffix branches from LR.
    {"Thumb2Movw",  // mov r4, lr; [movw's 0xF240: lr = pc + 0x240000]; movs r0, r0; mov r0, lr; bx
                    // r4
     thumb({0x4674, 0xF240, 0x0000, 0x4670, 0x4720}), -1, kCodeBase + 0xE + 0x240000},
    {"Thumb2Mrs",  // the same with mrs's 0xF3EF
     thumb({0x4674, 0xF3EF, 0x4670, 0x4720}), -1, kCodeBase + 0xE + 0x3EF000},
    // Unicorn runs IT as a no-op, CBZ, and a BLX suffix with bit 0 set
    // (ldrd.w's first halfword) as a branch; on ARMv5TE they are undefined.
    {"ThumbIt", thumb({0xBF08, 0x2001}), 8, 0},  // it eq
    {"Thumb2LdrW",  // push {lr}; ldr r1, =(+0x18 - 0x1A2); mov lr, r1; [ldr.w's 0xF8D1: pc = lr +
                    // 0x1A2]
     thumb({0xB500, 0x4902, 0x468E, 0xF8D1, 0x2007, 0xBD00,  // movs r0, #7 (passed over); pop {pc}
            0x0FFF, 0xFE76, 0x2009, 0xBD00}),  // the literal; +0x18: movs r0, #9; pop {pc}
     -1, 9},
    {"Thumb2Ldrd", thumb({0xE9D1, 0x2300}), 8, 0},            // ldrd r2, r3, [r1]
    {"Thumb2Ldrexw", thumb({0xE851, 0x0F00}), 8, 0},          // ldrex r0, [r1]
    {"Thumb2Stmia", thumb({0x2000, 0xE8A1, 0x0003}), 10, 0},  // movs r0, #0; stmia.w r1!, {r0, r1}
    // MSR CPSR with no fields (YIELD, WFE, WFI, SEV on ARMv6K and later) does
    // nothing, in any condition.
    {"MsrNoFields", arm({0xE3A00005, 0xE320F001, 0xE320F002, 0xE320F003, 0x0320F001, 0xE2800001}),
     -1, 6},  // mov r0, #5; yield; wfe; wfi; yieldeq; add r0, r0, #1
    // ARMv5TE: these run.
    {"Clz", arm({0xE3A01801, 0xE16F0F11}), -1, 15},  // mov r1, #0x10000; clz r0, r1
    {"Qadd",
     arm({0xE3E01102, 0xE3A02001, 0xE1020051}),  // mvn r1, #0x80000000; mov r2, #1; qadd r0, r1, r2
     -1, 0x7FFFFFFF},
    {"Smlabb",
     arm({0xE3A01003, 0xE3A02004, 0xE3A03005,
          0xE1003281}),  // r1..r3 = 3, 4, 5; smlabb r0, r1, r2, r3
     -1, 17},
    {"Smulbb", arm({0xE3A01003, 0xE3A02004, 0xE1600281}), -1, 12},  // smulbb r0, r1, r2
    {"LdrdStrd",
     arm({0xE3A04201, 0xE2844A01, 0xE3A02006, 0xE3A03007,  // r4 = storage; r2, r3 = 6, 7
          0xE1C420F0, 0xE1C400D0, 0xE0800001}),            // strd r2, [r4]; ldrd r0, [r4]; add
     -1, 13},
    {"Pld", arm({0xE3A00003, 0xF5D1F000}), -1, 3},  // mov r0, #3; pld [r1]
    {"BlxBlAndPopPc",
     {
         0xE1A0400E,  // 0x00 mov r4, lr
         0xFA000002,  // 0x04 blx 0x14 (Thumb)
         0xE12FFF14,  // 0x08 bx r4
         0, 0,
         0xB500F000,  // 0x14 push {lr}; 0x16 bl 0x1E (a BL pair)
         0xF802BD00,  //                 0x1A pop {pc} (back to ARM)
         0x46C02009,  // 0x1C nop; 0x1E movs r0, #9
         0x477046C0,  // 0x20 bx lr
     },
     -1,
     9},
    {"ThumbBlPairInOneWord",  // push {lr}; movs r0, #0; bl +8; pop {pc}; nop; adds r0, #9; bx lr
     thumb({0xB500, 0x2000, 0xF000, 0xF802, 0xBD00, 0x46C0, 0x3009}), -1, 9},
    // User mode, where the thread runs: no coprocessor answers, MSR writes
    // only the flags, what needs a privileged mode is refused.
    {"Mrc15", arm({0xEE100F10}), 0, 0},                     // mrc p15, 0, r0, c0, c0, 0
    {"Mcr2", arm({0xE3A00000, 0xFE000110}), 4, 0},          // mcr2 p1, 0, r0, c0, c0, 0
    {"Cdp", arm({0xEE000200}), 0, 0},                       // cdp p2, 0, c0, c0, c0, 0
    {"Mcrr", arm({0xEC410300}), 0, 0},                      // mcrr p3, 0, r0, r1, c0
    {"MsrSpsr", arm({0xE16FF001}), 0, 0},                   // msr spsr_fsxc, r1
    {"MrsSpsr", arm({0xE14F0000}), 0, 0},                   // mrs r0, spsr
    {"MovsPcLr", arm({0xE1B0F00E}), 0, 0},                  // movs pc, lr
    {"LdmUserRegisters", arm({0xE8DD0001}), 0, 0},          // ldm sp, {r0}^
    {"LdmUserRegistersConditional",                         // movs r0, #0; ldmeq sp, {r0}^;
     arm({0xE3B00000, 0x08DD0001, 0x18DD0001}), 4, 0},      // ldmne sp, {r0}^
    {"LdmUserRegistersConditionFails",                      // movs r0, #0; ldmne sp, {r0}^;
     arm({0xE3B00000, 0x18DD0001, 0xE3A00003}), -1, 3},     // mov r0, #3
    {"MsrControlLeavesUserMode",                            // mov r1, #0x1F (System mode);
     arm({0xE3A0101F, 0xE121F001, 0xE10F0000}), -1, 0x10},  // msr cpsr_c, r1; mrs r0, cpsr
    {"MsrFlags",  // mov r1, #0xFF000000; msr cpsr_fsxc, r1; mrs r0, cpsr
     arm({0xE3A014FF, 0xE12FF001, 0xE10F0000}), -1, 0xF8000010},
    {"YieldAndWfeAreNoOps", arm({0xE3A00004, 0xE320F001, 0xE320F002}), -1, 4},
    {"LdrtAndStrt",  // r1 = storage; mov r0, #5; strt r0, [r1], #4; sub r1, r1, #4; mov r0, #0;
     arm({0xE3A01201, 0xE2811A01, 0xE3A00005, 0xE4A10004, 0xE2411004, 0xE3A00000,
          0xE4B10004}),  // ldrt r0, [r1], #4
     -1, 5},
    // An ARM-state branch to an address with bit 1 set (UNPREDICTABLE) goes
    // to the word: add r0, pc, #10 (r0 = +0x12); bx r0; +0x10: mov r0, #7.
    {"BxToArmWithBit1Set", arm({0xE28F000A, 0xE12FFF10, 0, 0, 0xE3A00007}), -1, 7},
    {"ThumbBxPcAtAHalfword",  // nop; bx pc (at +0xA: to +0xE, so +0xC); mov r0, #6; bx lr
     thumb({0x46C0, 0x4778, 0xE3A0, 0x0006, 0xE12F, 0xFF1E}), -1, 6},
    // A failing condition makes an undefined word a no-op.
    {"TrapWordConditionFails",  // movs r0, #0; (kernel call 2 if ne); mov r0, #3
     arm({0xE3B00000, 0x16000050, 0xE3A00003}), -1, 3},
    {"CoprocessorConditionFails", arm({0xE3B00000, 0x1D910100, 0xE3A00003}), -1, 3},  // ldcne
    {"KernelTrapWordStaysACall", arm({0xE6000130}), -1, 42},  // kernel call 9: 42 in r0
    {"KernelTrapAfterOthers", arm({0xE3A00001, 0xE6000130, 0xE2800001}), -1, 43},
};

class DecodeGate : public ::testing::TestWithParam<std::tuple<Case, CoreKind>> {};

TEST_P(DecodeGate, MatchesAnArmv5teCore) {
  const auto& [c, core] = GetParam();
  ElfBuilder b;
  b.code(kCodeBase, c.words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ElfImage& image = *parsed;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = core;
  auto made = Emulator::create(image, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  std::unique_ptr<Emulator> emu = std::move(*made);
  emu->run();
  if (c.undefined_at >= 0) {
    EXPECT_EQ(platform.why, platform::RunEnd::kCpuFault);
    std::string want =
        fmt::format("undefined instruction at pc=0x{:08X}", kCodeBase + c.undefined_at);
    EXPECT_EQ(platform.diagnosis.substr(0, want.size()), want) << platform.diagnosis;
  } else {
    EXPECT_EQ(platform.why, platform::RunEnd::kMainReturned) << platform.diagnosis;
    EXPECT_EQ(uint32_t(platform.detail), c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, DecodeGate,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(CoreKind::kDynarmic,
                                                              CoreKind::kUnicorn)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  core_name(std::get<1>(info.param));
                         });

// Code the program writes is judged anew: a function that ran is
// overwritten with an ARMv6T2 encoding Unicorn would run, and the next
// call stops at it.
class WrittenCode : public ::testing::TestWithParam<CoreKind> {};

TEST_P(WrittenCode, IsGatedAgain) {
  ElfBuilder b;
  b.code(kCodeBase,
         {
             0xE1A0400E,  // 0x00 mov r4, lr
             0xEB000005,  // 0x04 bl 0x20
             0xE59F1018,  // 0x08 ldr r1, [pc, #0x18] (the word at 0x28)
             0xE58F100C,  // 0x0C str r1, [pc, #0xC] (over 0x20)
             0xEB000002,  // 0x10 bl 0x20
             0xE12FFF14,  // 0x14 bx r4
             0xE1A00000, 0xE1A00000,
             0xE3A00001,  // 0x20 mov r0, #1
             kBxLr,       // 0x24
             0xE0F100B2,  // 0x28 ldrht r0, [r1], #2 (ARMv6T2)
         })
      .symbol("_start", kCodeBase);
  b.segments.back().flags |= testing::kPfW;
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ElfImage& image = *parsed;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = GetParam();
  auto made = Emulator::create(image, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  (*made)->run();
  EXPECT_EQ(platform.why, platform::RunEnd::kCpuFault);
  std::string want = fmt::format("undefined instruction at pc=0x{:08X}", kCodeBase + 0x20);
  EXPECT_EQ(platform.diagnosis.substr(0, want.size()), want) << platform.diagnosis;
}

INSTANTIATE_TEST_SUITE_P(Cores, WrittenCode,
                         ::testing::Values(CoreKind::kDynarmic, CoreKind::kUnicorn),
                         [](const auto& info) { return std::string(core_name(info.param)); });

// The gate's own classification of the pairs and stores it diverts.
TEST(DecodeGate, ThumbPairsAndSubwordStores) {
  EXPECT_TRUE(thumb_v5te_pair(0xF000, 0xF802));   // bl
  EXPECT_TRUE(thumb_v5te_pair(0xF000, 0xE802));   // blx
  EXPECT_FALSE(thumb_v5te_pair(0xF000, 0xE801));  // blx with bit 0 set is undefined
  EXPECT_FALSE(thumb_v5te_pair(0xF240, 0x0000));
  for (uint32_t store : {0xE5C23003u, 0xE7C21003u, 0xE4E21001u, 0xE1C230B2u, 0xE10230B1u,
                         0xE1432091u}) {  // strb imm/reg, strbt, strh imm/reg, swpb
    EXPECT_TRUE(arm_is_subword_store(store)) << std::hex << store;
  }
  for (uint32_t other : {0xE5823000u, 0xE5D23003u, 0xE1D230B2u, 0xE1C420F0u, 0xE1032091u}) {
    EXPECT_FALSE(arm_is_subword_store(other)) << std::hex << other;  // str, ldrb, ldrh, strd, swp
  }
  for (uint16_t store : {0x7001, 0x8001, 0x5401, 0x5201})
    EXPECT_TRUE(thumb_is_subword_store(store));
  for (uint16_t other : {0x6001, 0x7801, 0x5C01, 0x5E01})
    EXPECT_FALSE(thumb_is_subword_store(other));
}

}  // namespace
}  // namespace tarn::emu
