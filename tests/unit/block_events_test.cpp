// The block events both cores give an observer (the profile, the coverage and
// the cycle model follow them): each program runs on the JIT core and on
// Unicorn with an observer that counts every instruction of every block it
// is told of. The cores may cut blocks differently, but every instruction
// must be counted as often as it runs: the same count per address on both,
// the same failed conditions per address,
// adding up to the instructions the run reports, and the program's result
// the same as without the observer. The JIT core runs conditional ARM
// instructions in its blocks or in steps of its own while observing, so the
// ARM cases put them at block starts, in the middle of blocks and as
// branches, calls and returns.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/emu/emulator.h"
#include "tests/unit/block_recorder.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::FakePlatform;
using testing::kCodeBase;

using Recorder = testing::BlockRecorder;

struct Program {
  const char* name;
  std::vector<uint32_t> words;  // at kCodeBase, the entry
  bool writable_code = false;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program kPrograms[] = {
    {"ArmConditionals",
     {
         0xE92D4000,  // 0x00 push {lr}
         0xE3A00000,  // 0x04 mov r0, #0
         0xE3A0100A,  // 0x08 mov r1, #10
         0xE2511001,  // 0x0C loop: subs r1, r1, #1
         0x12800002,  // 0x10 addne r0, r0, #2   (starts a block: its condition)
         0x02800064,  // 0x14 addeq r0, r0, #100 (another condition)
         0x13510004,  // 0x18 cmpne r1, #4
         0x0B000004,  // 0x1C bleq f             (a conditional call)
         0xE3510000,  // 0x20 cmp r1, #0
         0x1AFFFFF8,  // 0x24 bne loop
         0xE8BD4000,  // 0x28 pop {lr}
         0x012FFF1E,  // 0x2C bxeq lr            (a conditional return, taken)
         0xE3A00000,  // 0x30 mov r0, #0         (never)
         0xE2800001,  // 0x34 f: add r0, r0, #1
         0x31A0F00E,  // 0x38 movcc pc, lr       (carry clear after cmp 4, 4: not taken)
         0xE12FFF1E,  // 0x3C bx lr
     }},
    {"ThumbCallsBranchesAndByteStores",
     {
         0xE92D4010,  // 0x00 push {r4, lr}
         0xE28FC015,  // 0x04 add ip, pc, #0x15 (-> Thumb at 0x20)
         0xE12FFF3C,  // 0x08 blx ip
         0xE8BD8010,  // 0x0C pop {r4, pc}
         0,
         0,
         0,
         0,
         0xB5002000,  // 0x20 push {lr}; movs r0, #0
         0x21054A04,  // 0x24 movs r1, #5; ldr r2, [pc, #16] (-> the storage)
         0xF000F804,  // 0x28 loop: bl g (a BL pair)
         0x54503901,  // 0x2C strb r0, [r2, r1]; subs r1, #1
         0xD1FABD00,  // 0x30 bne loop; pop {pc}
         0x30034770,  // 0x34 g: adds r0, #3; bx lr
         kCodeBase + 0x1000,
     }},
    // A store over code in a writable segment: the JIT core runs in its exact
    // mode and translates the code stored anew.
    {"StoreOverCode",
     {
         0xE92D4070, 0xE3A04000, 0xE3A05000, 0xE28F6028,  // push {r4-r6, lr}; r4, r5 = 0; adr r6, f
         0xE5961000, 0xE3C110FF, 0xE1811005, 0xE5861000,  // loop: f's mov r0, #imm gets imm = r5
         0xEB000005, 0xE0844000, 0xE2855001, 0xE3550014,  // bl f; r4 += r0; r5 += 1; cmp r5, #20
         0xBAFFFFF6, 0xE1A00004, 0xE8BD8070,              // blt loop; mov r0, r4; pop {r4-r6, pc}
         0xE3A00000, 0xE12FFF1E,                          // f: mov r0, #0; bx lr
     },
     true},
    // A store over the next instruction, in its own block: both cores stop
    // after the store and go on with the code stored.
    {"StoreOverItsOwnBlock",
     {
         0xE92D4000, 0xE3A00000, 0xE3A01003, 0xE59F2014,  // push {lr}; r0 = 0; r1 = 3; ldr r2, =add
         0xE50F2004, 0xE1A00000, 0xE2511001, 0x1AFFFFFB,  // loop: str r2, [pc, #-4]; (nop -> add
                                                          // r0, r0, #1); subs r1, #1; bne loop
         0xE8BD8000, 0xE1A00000, 0xE2800001,              // pop {pc}; nop; add r0, r0, #1
     },
     true},
    // Conditional loads and stores, and data processing, in a hot loop whose
    // conditions pass and fail by turns: a load used next, a dead one, a
    // flag-setting add that decides the store after it.
    {"ArmConditionalLoadsStoresAndArithmetic",
     {
         0xE92D4070,  // 0x00 push {r4-r6, lr}
         0xE3A00000,  // 0x04 mov r0, #0
         0xE3A0100C,  // 0x08 mov r1, #12
         0xE3A02201,  // 0x0C mov r2, #0x10000000
         0xE2822A01,  // 0x10 add r2, r2, #0x1000 (the storage)
         0xE5821000,  // 0x14 str r1, [r2]
         0xE2511001,  // 0x18 loop: subs r1, r1, #1
         0xE3110001,  // 0x1C tst r1, #1
         0x15924000,  // 0x20 ldrne r4, [r2]
         0x10800004,  // 0x24 addne r0, r0, r4   (the load's result, next)
         0x05925004,  // 0x28 ldreq r5, [r2, #4]
         0x03A05007,  // 0x2C moveq r5, #7       (the load before is dead)
         0x00906001,  // 0x30 addseq r6, r0, r1
         0x15820008,  // 0x34 strne r0, [r2, #8]
         0xE3510000,  // 0x38 cmp r1, #0
         0x1AFFFFF5,  // 0x3C bne loop
         0xE200007F,  // 0x40 and r0, r0, #0x7F  (the exit status)
         0xE8BD8070,  // 0x44 pop {r4-r6, pc}
     }},
};

struct Outcome {
  FakePlatform platform;
  platform::CpuFigures figures;
};

void run(Outcome& r, const Program& p, CoreKind core, BlockObserver* observer) {
  ElfBuilder b;
  b.code(kCodeBase, p.words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  if (p.writable_code) b.segments[0].flags |= testing::kPfW;
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EmulatorOptions options;
  options.core = core;
  options.block_observer = observer;
  auto made = Emulator::create(*parsed, r.platform, options);
  ASSERT_TRUE(made) << made.error().message;
  r.figures = (*made)->run();
}

class BlockEvents : public ::testing::TestWithParam<Program> {};

// Once with an observer like the profile's and once with one that also
// wants every failed condition (as the cycle model does): the JIT core runs
// conditional ARM instructions in its blocks for the first, and diverts them
// for the second.
TEST_P(BlockEvents, CountEveryInstructionAsOftenAsItRunsOnBothCores) {
  const Program& p = GetParam();
  Outcome plain;
  run(plain, p, CoreKind::kDynarmic, nullptr);
  EXPECT_EQ(plain.platform.why, platform::RunEnd::kMainReturned) << plain.platform.diagnosis;
  for (bool failures : {false, true}) {
    SCOPED_TRACE(failures ? "failed conditions wanted" : "blocks only");
    Recorder jit_seen{failures}, unicorn_seen{failures};
    Outcome jit, unicorn;
    run(jit, p, CoreKind::kDynarmic, &jit_seen);
    run(unicorn, p, CoreKind::kUnicorn, &unicorn_seen);
    for (const auto& [addr, failed] : unicorn_seen.failed) {
      EXPECT_LE(failed, (unicorn_seen.runs[{addr, false}])) << std::hex << addr;
    }
    for (const Outcome* r : {&jit, &unicorn}) {
      EXPECT_EQ(r->platform.why, plain.platform.why) << r->platform.diagnosis;
      EXPECT_EQ(r->platform.detail, plain.platform.detail);
      EXPECT_EQ(r->figures.instructions, plain.figures.instructions);
    }
    EXPECT_EQ(jit_seen.total, jit.figures.instructions);
    EXPECT_EQ(unicorn_seen.total, unicorn.figures.instructions);
    EXPECT_EQ(jit_seen.runs, unicorn_seen.runs);
    EXPECT_EQ(jit_seen.failed, unicorn_seen.failed);
  }
}

// A debugged run of a program on the JIT core, stopped by a breakpoint or a
// watchpoint and resumed, in turn, by continues and steps to its end, counts
// every instruction once, as the free run does: the events leave out the
// instruction a breakpoint stops before and the one a watchpoint puts back.
// (Unicorn's block hook has counted a breakpoint's whole block before the
// stop; a profile under gdb there can count a few instructions twice.)
void expect_debugged_run_counts_as_the_free_run(const Program& p,
                                                const std::function<void(Emulator&)>& stop_at) {
  Recorder free_run, debugged;
  Outcome plain;
  run(plain, p, CoreKind::kDynarmic, &free_run);

  ElfBuilder b;
  b.code(kCodeBase, p.words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  FakePlatform platform;
  EmulatorOptions options;
  options.core = CoreKind::kDynarmic;
  options.block_observer = &debugged;
  auto made = Emulator::create(*parsed, platform, options);
  ASSERT_TRUE(made) << made.error().message;
  Emulator& emu = **made;
  stop_at(emu);
  unsigned stops = 0;
  for (Stop s = emu.resume(Resume::kContinue); s.kind != Stop::kEnded;
       s = emu.resume(stops % 3 ? Resume::kContinue : Resume::kStep)) {
    ASSERT_LT(++stops, 100u) << s.kind;
  }
  EXPECT_GE(stops, 4u);
  EXPECT_EQ(platform.detail, plain.platform.detail);
  EXPECT_EQ(emu.figures().instructions, plain.figures.instructions);
  EXPECT_EQ(debugged.total, plain.figures.instructions);
  EXPECT_EQ(debugged.runs, free_run.runs);
}

TEST(BlockEvents, BreakpointsAndStepsOnTheJitCoreCountEachInstructionOnce) {
  expect_debugged_run_counts_as_the_free_run(kPrograms[0], [](Emulator& emu) {
    emu.insert_breakpoint(kCodeBase + 0x20);  // cmp r1, #0, in the loop
  });
}

TEST(BlockEvents, WatchpointsOnTheJitCoreCountEachInstructionOnce) {
  expect_debugged_run_counts_as_the_free_run(kPrograms[1], [](Emulator& emu) {
    // The loop's byte stores, to the storage's bytes 1 to 5.
    EXPECT_TRUE(emu.insert_watchpoint({WatchKind::kWrite, kCodeBase + 0x1002, 3}));
  });
}

INSTANTIATE_TEST_SUITE_P(Programs, BlockEvents, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::emu
