// The emulator's debugger seam on each core: breakpoints in ARM and Thumb
// code, single steps (a kernel call is one step and is served), memory and
// register access, interrupt requests, faults as stops, and watchpoints.
#include <gtest/gtest.h>

#include <thread>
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

class Debug : public ::testing::TestWithParam<CoreKind> {
 protected:
  // Loads the words at kCodeBase with 4 KiB of storage behind.
  void load(const std::vector<uint32_t>& words, EmulatorOptions options = {}) {
    ElfBuilder b;
    b.code(kCodeBase, words).storage(kCodeBase + 0x1000, 0x1000).symbol("_start", kCodeBase);
    auto parsed = parse_elf(b.build());
    ASSERT_TRUE(parsed) << parsed.error().message;
    image_ = std::move(*parsed);
    options.core = GetParam();
    auto made = Emulator::create(image_, platform_, options);
    ASSERT_TRUE(made) << made.error().message;
    emu_ = std::move(*made);
  }
  ElfImage image_;
  FakePlatform platform_;
  std::unique_ptr<Emulator> emu_;
};

TEST_P(Debug, BreakpointsStepsAndKernelCalls) {
  load({
      0xE3A00001,  // 0x00 mov r0, #1
      0xE6000130,  // 0x04 kernel call 9
      0xE2800001,  // 0x08 add r0, r0, #1
      0xE28FC001,  // 0x0C add ip, pc, #1 (-> Thumb at 0x15)
      0xE12FFF1C,  // 0x10 bx ip
      0x30013001,  // 0x14 adds r0, #1 ; 0x16 adds r0, #1
      0x47704770,  // 0x18 bx lr
  });
  EXPECT_EQ(emu_->reg(15), kCodeBase);  // stands at _start before the first instruction
  emu_->insert_breakpoint(kCodeBase + 0x04);
  emu_->insert_breakpoint(kCodeBase + 0x16);

  Stop s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x04);
  EXPECT_TRUE(platform_.calls.empty());  // not executed yet

  s = emu_->resume(Resume::kStep);  // the kernel call is one step
  EXPECT_EQ(s.kind, Stop::kStepped);
  EXPECT_EQ(s.pc, kCodeBase + 0x08);
  ASSERT_EQ(platform_.calls.size(), 1u);
  EXPECT_EQ(emu_->reg(0), 42u);  // its result

  s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x16);
  EXPECT_TRUE(emu_->reg(kCpsr) & (1u << 5));  // Thumb
  EXPECT_EQ(emu_->reg(0), 44u);

  s = emu_->resume(Resume::kStep);  // a Thumb step from the breakpoint
  EXPECT_EQ(s.kind, Stop::kStepped);
  EXPECT_EQ(s.pc, kCodeBase + 0x18);
  EXPECT_EQ(emu_->reg(0), 45u);

  emu_->set_reg(0, 7);
  emu_->remove_breakpoint(kCodeBase + 0x04);
  s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kEnded);
  EXPECT_EQ(s.end, platform::RunEnd::kMainReturned);
  EXPECT_EQ(platform_.detail, 7);
  EXPECT_EQ(emu_->resume(Resume::kContinue).kind, Stop::kEnded);
}

// gdb steps over a trap by a breakpoint on the next instruction and a
// continue from the trap's breakpoint: only the first instruction of a resume
// is passed over.
TEST_P(Debug, BreakpointBehindAKernelCallStops) {
  load({
      0xE3A00001,  // 0x00 mov r0, #1
      0xE6000130,  // 0x04 kernel call 9
      0xE3A00005,  // 0x08 mov r0, #5
      kBxLr,       // 0x0C
  });
  emu_->insert_breakpoint(kCodeBase + 0x04);
  emu_->insert_breakpoint(kCodeBase + 0x08);
  Stop s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x04);
  s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x08);
  EXPECT_EQ(platform_.calls.size(), 1u);
  EXPECT_EQ(emu_->reg(0), 42u);  // the call's result; the mov has not run
}

// A user at a breakpoint is not running the program: the watchdog leaves
// that time out.
// A breakpoint holds for every call of a function, ARM, Thumb or a kernel
// call's entry, not only the first: each continue stops at the next call.
TEST_P(Debug, BreakpointStopsAtEveryCall) {
  struct Callee {
    uint32_t call;  // at 0x08
    uint32_t body;  // at 0x1C, then bx lr
    uint32_t result;
    uint32_t next;  // the body's second instruction
  };
  const Callee callees[] = {
      {0xEB000003, 0xE2800001, 3, 0x20},   // bl; add r0, r0, #1
      {0xFA000003, 0x30014770, 3, 0x1E},   // blx; Thumb adds r0, #1; bx lr
      {0xEB000003, 0xE6000130, 42, 0x20},  // bl; kernel call 9 (42 in r0)
  };
  for (const auto& [call, body, result, next] : callees) {
    platform_ = FakePlatform{};
    load({
        0xE1A0400E,  // 0x00 mov r4, lr
        0xE3A05003,  // 0x04 mov r5, #3
        call,        // 0x08 bl(x) 0x1C
        0xE2555001,  // 0x0C subs r5, r5, #1
        0x1AFFFFFC,  // 0x10 bne 0x08
        0xE12FFF14,  // 0x14 bx r4
        0xE1A00000,  // 0x18 nop
        body,        // 0x1C
        kBxLr,       // 0x20
    });
    emu_->set_reg(0, 0);
    emu_->insert_breakpoint(kCodeBase + 0x1C);
    for (uint32_t round = 0; round < 3; ++round) {
      if (round > 0) {  // gdb's continue: off, run to the next instruction, on again
        emu_->remove_breakpoint(kCodeBase + 0x1C);
        emu_->insert_breakpoint(kCodeBase + next);
        ASSERT_EQ(emu_->resume(Resume::kContinue).pc, kCodeBase + next);
        emu_->remove_breakpoint(kCodeBase + next);
        emu_->insert_breakpoint(kCodeBase + 0x1C);
      }
      Stop s = emu_->resume(Resume::kContinue);
      ASSERT_EQ(s.kind, Stop::kBreakpoint) << "call " << round << " of " << std::hex << call;
      EXPECT_EQ(s.pc, kCodeBase + 0x1C);
      EXPECT_EQ(emu_->reg(0), round == 0 || result == 3 ? round : result);
    }
    Stop s = emu_->resume(Resume::kContinue);
    EXPECT_EQ(s.kind, Stop::kEnded);
    EXPECT_EQ(platform_.detail, result);
  }
}

TEST_P(Debug, WatchdogCountsOnlyRunningTime) {
  EmulatorOptions options;
  options.watchdog_seconds = 0.2;
  load({0xE3A00001, 0xE3A00002, kBxLr}, options);  // mov r0, #1; mov r0, #2
  emu_->insert_breakpoint(kCodeBase + 0x04);
  EXPECT_EQ(emu_->resume(Resume::kContinue).kind, Stop::kBreakpoint);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(emu_->resume(Resume::kStep).kind, Stop::kStepped);
  Stop s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kEnded);
  EXPECT_EQ(s.end, platform::RunEnd::kMainReturned);
}

TEST_P(Debug, MemoryWritesReachCodeThatRanBefore) {
  load({
      0xE3A00001,  // 0x00 mov r0, #1
      0xE2800001,  // 0x04 add r0, r0, #1   <- breakpoint; patched below
      0xEAFFFFFD,  // 0x08 b 0x04
  });
  emu_->insert_breakpoint(kCodeBase + 0x04);
  ASSERT_EQ(emu_->resume(Resume::kContinue).kind, Stop::kBreakpoint);
  ASSERT_EQ(emu_->resume(Resume::kContinue).kind, Stop::kBreakpoint);  // one loop round
  EXPECT_EQ(emu_->reg(0), 2u);

  uint8_t word[4];
  ASSERT_TRUE(emu_->read_memory(kCodeBase + 4, word));  // the program, not a breakpoint
  EXPECT_EQ(std::vector<uint8_t>(word, word + 4), (std::vector<uint8_t>{0xE2, 0x80, 0x00, 0x01}));
  const uint8_t bx_lr[] = {0xE1, 0x2F, 0xFF, 0x1E};
  ASSERT_TRUE(emu_->write_memory(kCodeBase + 4, bx_lr));  // read-only code: the debugger may
  emu_->remove_breakpoint(kCodeBase + 0x04);
  Stop s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kEnded);
  EXPECT_EQ(platform_.detail, 2);
  uint8_t bus[4];
  EXPECT_FALSE(emu_->read_memory(kBusPage.base, bus));
}

TEST_P(Debug, FaultsStopWithTheirClassAndPc) {
  struct Case {
    std::vector<uint32_t> words;
    Stop::Fault fault;
    uint32_t pc;
    platform::RunEnd end;
  };
  const Case cases[] = {
      {{0xE3A02401, 0xE5C23003},
       Stop::kWindowStore,
       kCodeBase + 4,
       platform::RunEnd::kWindowStore},  // strb into the window
      {{0xE3A00000, 0xE7F000F0},
       Stop::kUndefinedInstruction,
       kCodeBase + 4,
       platform::RunEnd::kCpuFault},  // udf
      {{0xE3A01202, 0xE5910000},
       Stop::kBadAccess,
       kCodeBase + 4,
       platform::RunEnd::kCpuFault},  // ldr from 0x20000000
  };
  for (const Case& c : cases) {
    platform_ = FakePlatform{};
    load(c.words, [] {
      EmulatorOptions o;
      o.exact_faults = true;
      return o;
    }());
    Stop s = emu_->resume(Resume::kContinue);
    EXPECT_EQ(s.kind, Stop::kFault);
    EXPECT_EQ(s.fault, c.fault);
    EXPECT_EQ(s.pc, c.pc);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(emu_->resume(Resume::kStep).kind, Stop::kFault);  // and stays there
  }
}

TEST_P(Debug, InterruptStopsARunningProgram) {
  load({0xEAFFFFFE});  // b .
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    emu_->request_interrupt();
  });
  Stop s = emu_->resume(Resume::kContinue);
  t.join();
  EXPECT_EQ(s.kind, Stop::kInterrupted);
  EXPECT_EQ(s.pc, kCodeBase);
  EXPECT_FALSE(emu_->ended());
  EXPECT_EQ(emu_->resume(Resume::kStep).kind, Stop::kStepped);  // it can go on
}

// An interrupt served while nothing runs leaves the core's halt behind; the
// next step is still one whole instruction (it once did nothing, and a
// reverse step after it came back one instruction short).
TEST_P(Debug, AStepAfterAnInterruptServedStopped) {
  load({0xE3A00001, 0xE3A00002, 0xEAFFFFFE});  // mov r0, #1; mov r0, #2; b .
  emu_->request_interrupt();
  EXPECT_EQ(emu_->resume(Resume::kContinue).kind, Stop::kInterrupted);
  const uint64_t before = emu_->instructions();
  EXPECT_EQ(emu_->resume(Resume::kStep).kind, Stop::kStepped);
  EXPECT_EQ(emu_->reg(15), kCodeBase + 4);
  EXPECT_EQ(emu_->reg(0), 1u);
  EXPECT_EQ(emu_->instructions(), before + 1);
}

// A watchpoint stops before the instruction whose access hits it, with all
// that instruction did put back: a base register's writeback, an earlier
// word of a load multiple, the watched bytes of a store.
TEST_P(Debug, WatchpointsStopBeforeTheAccessingInstruction) {
  constexpr uint32_t kData = kCodeBase + 0x1000;
  load({
      0xE3A01201,  // 0x00 mov r1, #0x10000000
      0xE2811A01,  // 0x04 add r1, r1, #0x1000
      0xE3A02005,  // 0x08 mov r2, #5
      0xE4812004,  // 0x0C str r2, [r1], #4
      0xE8B10018,  // 0x10 ldmia r1!, {r3, r4}
      0xE2820001,  // 0x14 add r0, r2, #1
      kBxLr,       // 0x18
  });
  ASSERT_TRUE(emu_->insert_watchpoint({WatchKind::kWrite, kData, 4}));
  ASSERT_TRUE(emu_->insert_watchpoint({WatchKind::kRead, kData + 8, 1}));
  emu_->set_reg(3, 0x33);
  uint8_t word[4];

  Stop s = emu_->resume(Resume::kContinue);
  ASSERT_EQ(s.kind, Stop::kWatchpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x0C);
  ASSERT_TRUE(s.watch);
  EXPECT_EQ(s.watch->kind, WatchKind::kWrite);
  EXPECT_EQ(s.watch->addr, kData);
  EXPECT_TRUE(s.device_access.empty());
  EXPECT_EQ(emu_->reg(1), kData);  // no writeback
  ASSERT_TRUE(emu_->read_memory(kData, word));
  EXPECT_EQ(word[3], 0);  // not stored
  EXPECT_EQ(emu_->figures().instructions, 3u);

  s = emu_->resume(Resume::kContinue);  // runs the store, then stops at the load
  ASSERT_EQ(s.kind, Stop::kWatchpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x10);
  EXPECT_EQ(s.watch->kind, WatchKind::kRead);
  EXPECT_EQ(s.watch->addr, kData + 8);
  EXPECT_EQ(emu_->reg(1), kData + 4);
  EXPECT_EQ(emu_->reg(3), 0x33u);  // the first word is not loaded either
  ASSERT_TRUE(emu_->read_memory(kData, word));
  EXPECT_EQ(word[3], 5);
  EXPECT_EQ(emu_->figures().instructions, 4u);

  ASSERT_TRUE(emu_->remove_watchpoint({WatchKind::kRead, kData + 8, 1}));
  s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kEnded);
  EXPECT_EQ(emu_->reg(0), 6u);
  EXPECT_EQ(emu_->reg(1), kData + 12);
  EXPECT_EQ(emu_->figures().instructions, 7u);
}

// The halves of a Thumb BL pair are two instructions: a breakpoint on
// either stops there, a step runs one half, and the run goes on intact.
class BlPairDebug : public Debug {};

TEST_P(BlPairDebug, HalvesStopAndStepApart) {
  const std::vector<uint32_t> code = {
      0xE28FC001, 0xE12FFF1C,  // 0x00 add ip, pc, #1; bx ip (-> Thumb at 0x08)
      0xB500F000,              // 0x08 push {lr}; 0x0A bl 0x12 (prefix)
      0xF802BD00,              // 0x0C (suffix); 0x0E pop {pc}
      0x46C02009,              // 0x10 nop; 0x12 movs r0, #9
      0x477046C0,              // 0x14 bx lr
  };
  load(code);
  emu_->insert_breakpoint(kCodeBase + 0x0A);
  Stop s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kBreakpoint);
  EXPECT_EQ(s.pc, kCodeBase + 0x0A);
  s = emu_->resume(Resume::kStep);  // the prefix alone: lr = its pc + 4 + (offset << 12)
  EXPECT_EQ(s.kind, Stop::kStepped);
  EXPECT_EQ(s.pc, kCodeBase + 0x0C);
  EXPECT_EQ(emu_->reg(14), kCodeBase + 0x0E);
  s = emu_->resume(Resume::kStep);  // the suffix: branch, lr = the next instruction | 1
  EXPECT_EQ(s.kind, Stop::kStepped);
  EXPECT_EQ(s.pc, kCodeBase + 0x12);
  EXPECT_EQ(emu_->reg(14), kCodeBase + 0x0F);
  emu_->remove_breakpoint(kCodeBase + 0x0A);
  s = emu_->resume(Resume::kContinue);
  EXPECT_EQ(s.kind, Stop::kEnded);
  EXPECT_EQ(platform_.detail, 9);
  EXPECT_EQ(emu_->figures().instructions, 8u);  // the pair counts two
}

TEST_P(BlPairDebug, BreakpointOnTheSuffixStopsAndGoesOn) {
  load({0xE28FC001, 0xE12FFF1C, 0xB500F000, 0xF802BD00, 0x46C02009, 0x477046C0});  // as above
  emu_->insert_breakpoint(kCodeBase + 0x0C);
  for (int pass = 0; pass < 2; ++pass) {  // the translation of the pair must not hide it
    Stop s = emu_->resume(Resume::kContinue);
    if (pass == 1) {
      EXPECT_EQ(s.kind, Stop::kEnded);
      break;
    }
    EXPECT_EQ(s.kind, Stop::kBreakpoint);
    EXPECT_EQ(s.pc, kCodeBase + 0x0C);
    EXPECT_EQ(emu_->reg(14), kCodeBase + 0x0E);
    EXPECT_EQ(emu_->figures().instructions, 4u);  // add, bx, push, prefix
  }
  EXPECT_EQ(platform_.detail, 9);
  EXPECT_EQ(emu_->figures().instructions, 8u);
}

INSTANTIATE_TEST_SUITE_P(Cores, Debug, ::testing::Values(CoreKind::kDynarmic, CoreKind::kUnicorn),
                         [](const auto& info) { return std::string(core_name(info.param)); });

INSTANTIATE_TEST_SUITE_P(Cores, BlPairDebug,
                         ::testing::Values(CoreKind::kDynarmic, CoreKind::kUnicorn),
                         [](const auto& info) { return std::string(core_name(info.param)); });

}  // namespace
}  // namespace tarn::emu
