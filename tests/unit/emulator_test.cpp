// The emulated core against a recording fake platform: trap decoding and
// argument passing, semihosting, the bus register, the memory map's faults,
// the ends of a run, and the figures the core reports. Programs are
// hand-encoded ARM and Thumb words (the assembly is beside each word).
#include "sim/emu/emulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <vector>

#include "reference/device_interface.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu {
namespace {

using platform::CallResult;
using platform::GuestMemory;
using platform::RunEnd;
using testing::ElfBuilder;
using testing::FakePlatform;
using testing::kCodeBase;

using testing::kBxLr;

struct Outcome {
  FakePlatform platform;
  platform::CpuFigures figures;
};

// Loads the words at kCodeBase (entry there) plus 4 KiB of storage behind,
// and runs them to the end.
void run(Outcome& r, CoreKind core, const std::vector<uint32_t>& words,
         EmulatorOptions options = {}, const std::function<void(ElfBuilder&)>& extra = {}) {
  ElfBuilder b;
  b.code(kCodeBase, words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  if (extra) {
    extra(b);
  }
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ElfImage& image = *parsed;
  options.core = core;
  auto made = tarn::emu::Emulator::create(image, r.platform, options);
  ASSERT_TRUE(made) << made.error().message;
  std::unique_ptr<tarn::emu::Emulator> emu = std::move(*made);
  r.figures = emu->run();
}

std::string core_label(CoreKind core) { return core_name(core); }

// Every case runs on both cores with the same outcome.
class Emulator : public ::testing::TestWithParam<CoreKind> {};

TEST_P(Emulator, KernelCallTakesEightArgumentsAndMainReturnsItsResult) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE3A00001, 0xE3A01002, 0xE3A02003, 0xE3A03004,  // mov r0..r3, #1..#4
          0xE3A04005, 0xE3A05006, 0xE3A06007, 0xE3A07008,  // mov r4..r7, #5..#8
          0xE92D00F0,                                      // push {r4-r7}
          0xE6000510,                                      // kernel call 40
          0xE28DD010,                                      // add sp, sp, #16
          kBxLr,                                           // return r0
      });
  ASSERT_EQ(r.platform.calls.size(), 1u);
  EXPECT_EQ(r.platform.calls[0].number, 40u);
  EXPECT_EQ(r.platform.calls[0].args, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned);
  EXPECT_EQ(r.platform.detail, 42);  // the call's result came back in r0
  EXPECT_EQ(r.figures.cpu, "emulator");
  EXPECT_EQ(r.figures.instructions, 12u);
  EXPECT_FALSE(r.figures.stack_high_water);
}

TEST_P(Emulator, PlatformStopEndsTheRunAtTheTrap) {
  Outcome r;
  r.platform.stop_on_call = 2;
  run(r, GetParam(),
      {
          0xE6000130,  // kernel call 9
          0xE6000050,  // kernel call 2: ends the run
          0xE3A02401,  // mov r2, #0x01000000 (never reached:
          0xE5C23003,  // strb r3, [r2, #3]    this would fault)
      });
  ASSERT_EQ(r.platform.calls.size(), 2u);
  EXPECT_EQ(r.platform.calls[0].number, 9u);
  EXPECT_EQ(r.platform.calls[1].args, (std::vector<uint32_t>{42, 0}));  // r0: call 9's result
  EXPECT_EQ(r.platform.why, RunEnd::kThreadEnded);
}

TEST_P(Emulator, SemihostingFromThumbAndArmState) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE3A00004,  // mov r0, #4
          0xE28F1014,  // add r1, pc, #20  (-> "hi" at +0x20)
          0xEF123456,  // svc 0x123456
          0xE28FC001,  // add ip, pc, #1   (-> Thumb code at +0x14)
          0xE12FFF1C,  // bx ip
          0x2004A101,  // movs r0, #4 ; adr r1, +4 (-> "hi")
          0xDFAB4770,  // svc 0xab ; bx lr
          0x68690000,  // "hi"
          0x68690000,  // "hi"
      });
  ASSERT_EQ(r.platform.semihosts.size(), 2u);
  EXPECT_EQ(r.platform.semihosts[0], (std::pair<uint32_t, std::string>{4, "hi"}));
  EXPECT_EQ(r.platform.semihosts[1], (std::pair<uint32_t, std::string>{4, "hi"}));
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned);
  EXPECT_EQ(r.platform.detail, 7);  // semihosting result in r0
}

TEST_P(Emulator, BusRegisterTakesWordAccesses) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE59F000C,  // ldr r0, [pc, #12] (-> 0x0D800074)
          0xE5901000,  // ldr r1, [r0]
          0xE3811001,  // orr r1, r1, #1
          0xE5801000,  // str r1, [r0]
          kBxLr,
          0x0D800074,
      });
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned);
  ASSERT_EQ(r.platform.bus_writes.size(), 1u);
  EXPECT_EQ(r.platform.bus_writes[0],
            (std::pair<uint32_t, uint32_t>{reference::kBusEnableRegister, 0x101}));
}

// SWP on the register is an aligned word read and an aligned word write,
// which the page takes; SWPB is a byte access, which it refuses.
TEST_P(Emulator, BusRegisterSwapsWords) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE59F200C,  // ldr r2, [pc, #12] (-> 0x0D800074)
          0xE3A01C81,  // mov r1, #0x8100
          0xE1020091,  // swp r0, r1, [r2]
          kBxLr,
          0,
          0x0D800074,
      });
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned) << r.platform.diagnosis;
  EXPECT_EQ(r.platform.detail, 0x100);  // what the register read
  ASSERT_EQ(r.platform.bus_writes.size(), 1u);
  EXPECT_EQ(r.platform.bus_writes[0],
            (std::pair<uint32_t, uint32_t>{reference::kBusEnableRegister, 0x8100}));

  Outcome b;
  EmulatorOptions options;
  options.exact_faults = true;
  run(b, GetParam(), {0xE59F2008, 0xE1420091, kBxLr, 0, 0x0D800074}, options);  // swpb r0, r1, [r2]
  EXPECT_EQ(b.platform.why, RunEnd::kCpuFault);
  EXPECT_EQ(b.platform.diagnosis,
            "1-byte read of the bus register page at 0x0D800074 at pc=0x10000004: "
            "swpb r0, r1, [r2]");
}

struct FaultCase {
  const char* name;
  std::vector<uint32_t> words;
  RunEnd end;
  const char* diagnosis;
};
// Test names and failure messages show the case by its name.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class EmulatorFaults : public ::testing::TestWithParam<std::tuple<FaultCase, CoreKind>> {};

TEST_P(EmulatorFaults, StopTheRunWithDiagnosis) {
  const FaultCase& c = std::get<0>(GetParam());
  Outcome r;
  EmulatorOptions options;
  options.exact_faults = true;
  run(r, std::get<1>(GetParam()), c.words, options);
  EXPECT_EQ(r.platform.why, c.end);
  EXPECT_EQ(r.platform.diagnosis, c.diagnosis);
}

const FaultCase kFaults[] = {
    {"ByteStoreInWindow",
     {0xE3A02401, 0xE3A03041, 0xE5823000, 0xE5C23003,
      kBxLr},  // mov r2,#0x1000000; mov r3,#0x41; str; strb
     RunEnd::kWindowStore,
     "byte store to 0x01000003 in the word-only window at pc=0x1000000C: strb r3, [r2, #3]"},
    {"HalfwordStoreInWindow",
     {0xE3A02401, 0xE3A03041, 0xE2822010, 0xE1C230B2,
      kBxLr},  // ...; add r2, r2, #16; strh r3, [r2, #2]
     RunEnd::kWindowStore,
     "halfword store to 0x01000012 in the word-only window at pc=0x1000000C: strh r3, [r2, #2]"},
    {"ThumbPushInWindow",  // sp into the window, then a Thumb strb after a push
     {0xE3A0D401, 0xE28FC001, 0xE12FFF1C, 0xB4107001, 0x477046C0},
     // mov sp,#0x1000000; add ip,pc,#1; bx ip; push {r4} ; strb r1,[r0] (r0 = 0)
     RunEnd::kWindowStore,
     "byte store to 0x00000000 in the word-only window at pc=0x1000000E: strb r1, [r0]"},
    {"UnmappedRead",
     {0xE3A01202, 0xE5910000, kBxLr},  // mov r1, #0x20000000; ldr r0, [r1]
     RunEnd::kCpuFault,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000004: ldr r0, [r1]"},
    {"UnmappedFetch",
     {0xE3A01202, 0xE12FFF11},  // mov r1, #0x20000000; bx r1
     RunEnd::kCpuFault,
     "instruction fetch from unmapped address 0x20000000 after the block at pc=0x10000000"},
    {"ExecuteInWindow",
     {0xE3A01000, 0xE12FFF11},  // mov r1, #0; bx r1
     RunEnd::kCpuFault,
     "instruction fetch from non-executable address 0x00000000 after the block at pc=0x10000000"},
    {"WriteToCode",
     {0xE50F3008, kBxLr},  // str r3, [pc, #-8]
     RunEnd::kCpuFault,
     "write of 4 bytes to read-only address 0x10000000 at pc=0x10000000: str r3, [pc, #-8]"},
    {"ByteStoreToBusPage",
     {0xE59F0004, 0xE5C01000, kBxLr, 0x0D800074},  // ldr r0, =0x0D800074; strb r1, [r0]
     RunEnd::kCpuFault,
     "1-byte write to the bus register page at 0x0D800074 at pc=0x10000004: strb r1, [r0]"},
    {"UndefinedInstruction",
     {0xE3A00000, 0xE7F000F0},  // mov r0, #0; udf #0
     RunEnd::kCpuFault,
     "undefined instruction at pc=0x10000004: udf #0"},
    {"KernelCallOutOfRange",
     {0xE6000C90},  // the trap pattern with n = 100
     RunEnd::kCpuFault,
     "kernel call 100 does not exist (trap word 0xE6000C90 at pc=0x10000000)"},
    {"OtherSvc",
     {0xEF000001},  // svc 1
     RunEnd::kCpuFault,
     "SVC at pc=0x10000000 is no semihosting call: svc #1"},
};

INSTANTIATE_TEST_SUITE_P(Cores, EmulatorFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Values(CoreKind::kDynarmic,
                                                              CoreKind::kUnicorn)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  core_label(std::get<1>(info.param));
                         });

// Without exact faults the JIT core names the instruction of a bad access
// too (fault_state_test.cpp has the cases).
TEST(EmulatorFastFaults, NameTheInstruction) {
  Outcome r;
  run(r, CoreKind::kDynarmic, {0xE3A01202, 0xE5910000, kBxLr});
  EXPECT_EQ(r.platform.why, RunEnd::kCpuFault);
  EXPECT_EQ(r.platform.diagnosis,
            "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000004: ldr r0, [r1]");
  EXPECT_EQ(r.figures.instructions, 2u);
}

// A run that ends on a bad access counts the instructions before it and
// the faulting one, here 2 + 5 * 3 + 2 + 1 (the JIT core with exact faults).
TEST_P(Emulator, FaultCountsTheFaultingInstruction) {
  Outcome r;
  EmulatorOptions options;
  options.exact_faults = true;
  run(r, GetParam(),
      {0xE3A01202, 0xE3A02000, 0xE2822001, 0xE3520005,  // r1 = 0x20000000; r2 = 0; loop: r2 += 1
       0x1AFFFFFC, 0xE3A03001, 0xE3A03002, 0xE5910000,  // cmp r2, #5; bne loop; r3 = 1, 2; ldr [r1]
       0xE3A03003, 0xE3A03004, kBxLr},
      options);
  EXPECT_EQ(r.platform.diagnosis,
            "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000001C: ldr r0, [r1]");
  EXPECT_EQ(r.figures.instructions, 20u);
}

// An ARMv5TE instruction refused because of the thread's mode says so.
TEST_P(Emulator, UndefinedInUserModeSaysWhy) {
  Outcome coprocessor, spsr;
  run(coprocessor, GetParam(), {0xEE100F10});  // mrc p15, 0, r0, c0, c0, 0
  run(spsr, GetParam(), {0xE1B0F00E});         // movs pc, lr
  EXPECT_EQ(coprocessor.platform.why, RunEnd::kCpuFault);
  EXPECT_EQ(coprocessor.platform.diagnosis,
            "undefined instruction at pc=0x10000000: mrc p15, #0, r0, c0, c0, #0 (no coprocessor "
            "answers in User mode, where the thread runs)");
  EXPECT_EQ(
      spsr.platform.diagnosis,
      "undefined instruction at pc=0x10000000: movs pc, lr (unpredictable in User mode, where "
      "the thread runs)");
}

// So does one refused for operands ARMv5TE leaves UNPREDICTABLE, in either state.
TEST_P(Emulator, UnpredictableOperandsSayWhy) {
  Outcome writeback, low_registers;
  run(writeback, GetParam(), {0xE5B11004});                            // ldr r1, [r1, #4]!
  run(low_registers, GetParam(), testing::thumb_returning({0x4608}));  // mov r0, r1 (high form)
  EXPECT_EQ(writeback.platform.why, RunEnd::kCpuFault);
  EXPECT_EQ(writeback.platform.diagnosis,
            "undefined instruction at pc=0x10000000: ldr r1, [r1, #4]! (unpredictable on "
            "ARMv5TE, refused)");
  EXPECT_EQ(low_registers.platform.diagnosis,
            "undefined instruction at pc=0x10000008: mov r0, r1 (unpredictable on ARMv5TE, "
            "refused)");
}

// The JIT core runs byte and halfword stores outside the JIT: every
// addressing form must leave memory and registers as the Unicorn core does.
struct StoreCase {
  const char* name;
  std::vector<uint32_t> words;  // after r4 = the storage; the result in r0
  uint32_t result;
};
// Test names and failure messages show the case by its name.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

const StoreCase kStores[] = {
    {"StrbImmediate", {0xE3A01041, 0xE5C41001, 0xE5940000}, 0x00410000},  // strb r1, [r4, #1]
    {"StrbPostIndexed",
     {0xE3A01041, 0xE4C41002, 0xE2444002, 0xE5940000},  // strb r1, [r4], #2; sub r4, r4, #2
     0x41000000},
    {"StrbScaledRegister",
     {0xE3A01041, 0xE3A02001, 0xE7C41082, 0xE5940000},  // strb r1, [r4, r2, lsl #1]
     0x00004100},
    {"StrhImmediate",
     {0xE3A01C41, 0xE3811042, 0xE1C410B2, 0xE5940000},  // r1 = 0x4142; strh r1, [r4, #2]
     0x00004142},
    {"StrhRegisterWriteBack",
     {0xE3A01C41, 0xE3811042, 0xE3A02002, 0xE1A410B2, 0xE5140002},  // strh r1, [r4, r2]!
     0x00004142},
    {"StrhNegativeImmediate",  // add r5, r4, #8; strh r1, [r5, #-6]; r0 = the word + r5 - r4
     {0xE3A01C41, 0xE3811042, 0xE2845008, 0xE14510B6, 0xE5940000, 0xE0800005, 0xE0400004},
     0x00004142 + 8},
    {"Swpb",
     {0xE3A0307F, 0xE5843000, 0xE3A01041, 0xE2846003, 0xE1460091,  // swpb r0, r1, [r4, #3]
      0xE5942000, 0xE0800002},                                     // r0 += the word
     0x7F + 0x41},
    {"StrbNotTaken",
     {0xE3A01041, 0xE1500000, 0x15C41000, 0xE5940000},  // cmp r0, r0; strbne r1, [r4]
     0},
    {"ThumbStrbRegisterAndStrh",
     {0xE28FC001, 0xE12FFF1C,  // to Thumb
      0x21412203,              // movs r1, #0x41; movs r2, #3
      0x54A18021,              // strb r1, [r4, r2]; strh r1, [r4]
      0x68204770},             // ldr r0, [r4]; bx lr
     0x00410041},
};

class SubwordStores : public ::testing::TestWithParam<std::tuple<StoreCase, CoreKind>> {};

TEST_P(SubwordStores, LeaveMemoryAsOnTheOtherCore) {
  const StoreCase& c = std::get<0>(GetParam());
  std::vector<uint32_t> words = {0xE3A04201, 0xE2844A01};  // r4 = kCodeBase + 0x1000
  words.insert(words.end(), c.words.begin(), c.words.end());
  words.push_back(kBxLr);
  Outcome r;
  run(r, std::get<1>(GetParam()), words);
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned) << r.platform.diagnosis;
  EXPECT_EQ(uint32_t(r.platform.detail), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cores, SubwordStores,
                         ::testing::Combine(::testing::ValuesIn(kStores),
                                            ::testing::Values(CoreKind::kDynarmic,
                                                              CoreKind::kUnicorn)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  core_label(std::get<1>(info.param));
                         });

TEST_P(Emulator, LenientWindowReportsAndGoesOn) {
  Outcome r;
  std::FILE* diag = std::tmpfile();
  EmulatorOptions options;
  options.lenient_window = true;
  options.diagnostics = diag;
  run(r, GetParam(), {0xE3A02401, 0xE3A03041, 0xE5C23003, 0xE5920000, kBxLr},
      options);  // ...; strb; ldr r0, [r2]
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned);
  EXPECT_EQ(r.platform.detail, 0x41);  // the byte was stored: big-endian lane 3
  char line[200] = {};
  std::rewind(diag);
  ASSERT_TRUE(std::fgets(line, sizeof line, diag));
  EXPECT_STREQ(line,
               "tarnsim: byte store to 0x01000003 in the word-only window at pc=0x10000008: strb "
               "r3, [r2, #3]\n");
  std::fclose(diag);
}

TEST_P(Emulator, InstructionLimitWatchdogAndStopRequestEndRunawayPrograms) {
  const std::vector<uint32_t> spin = {0xEAFFFFFE};  // b .
  {
    Outcome r;
    EmulatorOptions options;
    options.max_instructions = 100000;
    run(r, GetParam(), spin, options);
    EXPECT_EQ(r.platform.why, RunEnd::kInstructionLimit);
    EXPECT_EQ(r.figures.instructions, 100000u);
  }
  {
    Outcome r;
    EmulatorOptions options;
    options.watchdog_seconds = 0.05;
    run(r, GetParam(), spin, options);
    EXPECT_EQ(r.platform.why, RunEnd::kWatchdog);
  }
  {
    Outcome r;
    r.platform.stop = SIGTERM;
    run(r, GetParam(), spin);
    EXPECT_EQ(r.platform.why, RunEnd::kInterrupted);
    EXPECT_EQ(r.platform.detail, SIGTERM);
    EXPECT_EQ(r.platform.diagnosis, "interrupted by SIGTERM at pc=0x10000000")
        << r.platform.diagnosis;
  }
}

TEST_P(Emulator, StackFromInitStackAndItsHighWaterMark) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE3A04005,
          0xE3A05006,  // mov r4, #5; mov r5, #6
          0xE92D0030,  // push {r4, r5}
          0xE1A0000D,  // mov r0, sp
          0xE8BD0030,  // pop {r4, r5}
          kBxLr,
      },
      {}, [](ElfBuilder& b) { b.symbol("_initStack", kCodeBase + 0x1800, 0x800); });
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned);
  EXPECT_EQ(uint32_t(r.platform.detail), kCodeBase + 0x2000 - 8);  // sp started at the stack's end
  EXPECT_EQ(r.figures.stack_high_water, 8u);
}

TEST_P(Emulator, ModelMemoryFollowsTheMap) {
  ElfBuilder b;
  b.code(kCodeBase, {kBxLr, 0x41424300})
      .storage(kCodeBase + 0x1000, 0x1000)
      .symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ElfImage& image = *parsed;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = GetParam();
  auto made = tarn::emu::Emulator::create(image, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  std::unique_ptr<tarn::emu::Emulator> emu = std::move(*made);
  GuestMemory& mem = emu->memory();

  uint32_t word = 0;
  std::string text;
  EXPECT_TRUE(mem.read_word(kCodeBase, word));
  EXPECT_EQ(word, kBxLr);                      // big-endian
  EXPECT_FALSE(mem.write_word(kCodeBase, 0));  // the image's code
  EXPECT_TRUE(mem.write_word(kCodeBase + 0x1000, 0x11223344));
  uint8_t bytes[2];
  EXPECT_TRUE(mem.read_bytes(kCodeBase + 0x1002, bytes));
  EXPECT_EQ(bytes[0], 0x33);
  EXPECT_FALSE(mem.read_word(kCodeBase + 0x1002, word));    // unaligned
  EXPECT_FALSE(mem.read_bytes(kCodeBase + 0x1FFF, bytes));  // runs off the storage
  // The bus page is the CPU's alone.
  EXPECT_FALSE(mem.read_word(reference::kBusEnableRegister, word));
  EXPECT_TRUE(mem.write_word(mem.kernel_region_base() + mem.kernel_region_size() - 4, 1));
  EXPECT_TRUE(mem.write_word(0x017FFFFC, 1));  // the window is RAM to the model
  EXPECT_TRUE(mem.read_string(kCodeBase + 4, 3, text));
  EXPECT_EQ(text, "ABC");
  EXPECT_FALSE(mem.read_string(kCodeBase + 4, 2, text));  // not terminated within 3 bytes
}

// Only a core that reports blocks takes a block observer; the other refuses
// it when the emulator is made, not silently during the run.
TEST_P(Emulator, BlockObserverSeesEveryInstruction) {
  struct Counter : BlockObserver {
    uint64_t instructions = 0;
    void on_block(uint32_t, uint32_t n, bool) override { instructions += n; }
  } counter;
  ElfBuilder b;
  b.code(kCodeBase, {kBxLr}).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = GetParam();
  options.block_observer = &counter;
  auto made = tarn::emu::Emulator::create(*parsed, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  const platform::CpuFigures figures = (*made)->run();
  EXPECT_EQ(counter.instructions, figures.instructions);
}

// A store over code is seen by the next fetch of it: a function's immediate
// patched before each of 100 calls sums 0..99, in code of a writable segment
// and in a routine written into storage that shares a page with code.
TEST_P(Emulator, StoredCodeRunsAsStored) {
  const std::vector<uint32_t> patch_arm = {
      0xE92D4070, 0xE3A04000, 0xE3A05000, 0xE28F6028,  // push {r4-r6, lr}; r4, r5 = 0; adr r6, f
      0xE5961000, 0xE3C110FF, 0xE1811005, 0xE5861000,  // loop: f's mov r0, #imm gets imm = r5
      0xEB000005, 0xE0844000, 0xE2855001, 0xE3550064,  // bl f; r4 += r0; r5 += 1; cmp r5, #100
      0xBAFFFFF6, 0xE1A00004, 0xE8BD8070,              // blt loop; mov r0, r4; pop {r4-r6, pc}
      0xE3A00000, kBxLr,                               // f: mov r0, #0; bx lr
  };
  Outcome arm;
  run(arm, GetParam(), patch_arm, {}, [](ElfBuilder& b) { b.segments[0].flags |= testing::kPfW; });
  EXPECT_EQ(arm.platform.why, RunEnd::kMainReturned) << arm.platform.diagnosis;
  EXPECT_EQ(arm.platform.detail, 4950);
  EXPECT_EQ(arm.figures.instructions, 4u + 100 * 11 + 2);  // a store over code counts once

  // Thumb "movs r0, #i; bx lr" stored at kCodeBase + 0x800 and called with blx.
  ElfBuilder b;
  b.code(kCodeBase, {0xE92D4070, 0xE3A04000, 0xE3A05000, 0xE59F6024,  // r6 = 0x10000801
                     0xE59F2024, 0xE1821805, 0xE5061001, 0xE12FFF36,  // r2 = 0x20004770; loop:
                     0xE0844000, 0xE2855001, 0xE3550064, 0xBAFFFFF8,  // str r2 | r5 << 16; blx r6
                     0xE1A00004, 0xE8BD8070, 0x10000801, 0x20004770})
      .storage(kCodeBase + 0x800, 0x800)
      .symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = GetParam();
  auto made = tarn::emu::Emulator::create(*parsed, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  (*made)->run();
  EXPECT_EQ(platform.why, RunEnd::kMainReturned) << platform.diagnosis;
  EXPECT_EQ(platform.detail, 4950);
}

// Counts as ARMv5TE executes: each half of a BL pair is one instruction.
TEST_P(Emulator, CountsEveryInstructionExecuted) {
  Outcome r;
  run(r, GetParam(),
      {
          0xE1A0400E,  // 0x00 mov r4, lr
          0xFA000002,  // 0x04 blx 0x14 (Thumb)
          0xE12FFF14,  // 0x08 bx r4
          0, 0,
          0xB500F000,  // 0x14 push {lr}; 0x16 bl 0x1E (a BL pair)
          0xF802BD00,  //                 0x1A pop {pc} (back to ARM)
          0x46C02009,  // 0x1C nop; 0x1E movs r0, #9
          0x477046C0,  // 0x20 bx lr
      });
  EXPECT_EQ(r.platform.why, RunEnd::kMainReturned) << r.platform.diagnosis;
  EXPECT_EQ(r.figures.instructions, 9u);
}

INSTANTIATE_TEST_SUITE_P(Cores, Emulator,
                         ::testing::Values(CoreKind::kDynarmic, CoreKind::kUnicorn),
                         [](const auto& info) { return core_label(info.param); });

}  // namespace
}  // namespace tarn::emu
