// The JIT translation hook's emitted calls (sim/emu/jit_ir.h): the declared
// subset of dynarmic's IR interface links and behaves as the emulator relies
// on. A little-endian flat memory is enough here; no device model is involved.
#include "sim/emu/jit_ir.h"

#include <dynarmic/interface/A32/a32.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

namespace A32 = Dynarmic::A32;
using dorn::emu::jit_ir::block_ticks;
using dorn::emu::jit_ir::call_host;
using dorn::emu::jit_ir::set_fpscr_flags;
using dorn::emu::jit_ir::set_ge_flags;
using dorn::emu::jit_ir::set_s_register;
using dorn::emu::jit_ir::starts_block;

struct Env final : A32::UserCallbacks {
  std::vector<uint8_t> mem = std::vector<uint8_t>(0x1000);
  A32::Jit* jit = nullptr;
  uint64_t ticks_left = 0;
  std::vector<uint32_t> entered;                      // block starts, in the order they ran
  std::vector<std::pair<uint32_t, uint64_t>> hooked;  // (pc, ticks already in the block)
  bool emit = true;
  bool thumb = false;  // run() starts in Thumb state
  // The hook ('h', pc, ticks already in the block) and GetTicksForCode ('t',
  // pc, ticks) as they came.
  struct Translated {
    char what;
    uint32_t pc;
    uint64_t ticks;
    bool operator==(const Translated&) const = default;
  };
  std::vector<Translated> translated;
  std::map<uint32_t, uint32_t> flags_before;  // pc -> FPSCR flags to set
  std::map<uint32_t, uint32_t> ge_before;     // pc -> GE flags to set
  std::vector<uint32_t> ge_at_read;
  std::vector<std::pair<uint32_t, uint32_t>> flags_at_read;  // (address, FPSCR flags)
  bool note_block = false;  // S31 = the block's start, at each block start
  std::vector<uint32_t> s31_at_read;

  template <class T>
  T get(uint32_t a) {
    T v;
    std::memcpy(&v, &mem.at(a), sizeof v);
    return v;
  }
  template <class T>
  void put(uint32_t a, T v) {
    std::memcpy(&mem.at(a), &v, sizeof v);
  }
  std::optional<uint32_t> MemoryReadCode(uint32_t a) override { return get<uint32_t>(a); }
  uint8_t MemoryRead8(uint32_t a) override { return get<uint8_t>(a); }
  uint16_t MemoryRead16(uint32_t a) override { return get<uint16_t>(a); }
  uint32_t MemoryRead32(uint32_t a) override {
    flags_at_read.emplace_back(a, jit->Fpscr() >> 28);
    s31_at_read.push_back(jit->ExtRegs()[31]);
    ge_at_read.push_back(jit->Cpsr() >> 16 & 15);
    return get<uint32_t>(a);
  }
  uint64_t MemoryRead64(uint32_t a) override { return get<uint64_t>(a); }
  void MemoryWrite8(uint32_t a, uint8_t v) override { put(a, v); }
  void MemoryWrite16(uint32_t a, uint16_t v) override { put(a, v); }
  void MemoryWrite32(uint32_t a, uint32_t v) override { put(a, v); }
  void MemoryWrite64(uint32_t a, uint64_t v) override { put(a, v); }
  void InterpreterFallback(uint32_t, size_t) override { jit->HaltExecution(); }
  void CallSVC(uint32_t) override { jit->HaltExecution(); }
  void ExceptionRaised(uint32_t, A32::Exception) override { jit->HaltExecution(); }
  void AddTicks(uint64_t t) override { ticks_left -= std::min(ticks_left, t); }
  // As the emulator's core counts: a Thumb BL pair (one instruction to the JIT) is two.
  uint64_t GetTicksForCode(bool is_thumb, uint32_t pc, uint32_t insn) override {
    uint64_t t = is_thumb && (insn >> 27) == 0x1e && (insn >> 11 & 0x1f) == 0x1f ? 2 : 1;
    translated.push_back({'t', pc, t});
    return t;
  }
  uint64_t GetTicksRemaining() override { return ticks_left; }

  static void on_block(uint64_t self, uint64_t pc, uint64_t) {
    reinterpret_cast<Env*>(self)->entered.push_back(static_cast<uint32_t>(pc));
  }
  void PreCodeTranslationHook(bool, uint32_t pc, A32::IREmitter& ir) override {
    hooked.emplace_back(pc, block_ticks(ir));
    translated.push_back({'h', pc, block_ticks(ir)});
    if (auto f = flags_before.find(pc); f != flags_before.end()) set_fpscr_flags(ir, f->second);
    if (auto g = ge_before.find(pc); g != ge_before.end()) set_ge_flags(ir, g->second);
    if (note_block && starts_block(ir, pc) && get<uint32_t>(pc) >> 28 == 0xe)
      set_s_register(ir, 31, pc);
    // Only before an unconditional first instruction (see call_host).
    if (emit && starts_block(ir, pc) && (thumb || get<uint32_t>(pc) >> 28 == 0xe))
      call_host(ir, &on_block, reinterpret_cast<uint64_t>(this), pc, 0);
  }

  void run(const std::vector<uint32_t>& code, uint64_t budget) {
    for (size_t i = 0; i < code.size(); ++i) put(static_cast<uint32_t>(4 * i), code[i]);
    A32::UserConfig config;
    config.callbacks = this;
    config.arch_version = A32::ArchVersion::v5TE;
    A32::Jit j(config);
    jit = &j;
    j.Regs()[15] = 0;
    j.SetCpsr(thumb ? 0x30 : 0x10);
    ticks_left = budget;
    j.Run();
    r0 = j.Regs()[0];
    cpsr = j.Cpsr();
    jit = nullptr;
  }
  uint32_t r0 = 0;
  uint32_t cpsr = 0;
};

// mov r0, #3; loop: subs r0, r0, #1; bne loop; svc 0
const std::vector<uint32_t> kLoop = {0xe3a00003, 0xe2500001, 0x1afffffd, 0xef000000};

TEST(JitIr, ACallEmittedAtABlockStartRunsEachTimeTheBlockRuns) {
  Env env;
  env.run(kLoop, 1000);
  EXPECT_EQ(env.r0, 0u);
  // Blocks: [mov, subs] once, then the conditional bne (no call: its block is
  // conditional), [subs] each time the branch is taken, [svc] at the end.
  EXPECT_EQ(env.entered, (std::vector<uint32_t>{0, 4, 4, 0xc}));
}

TEST(JitIr, TheHookSeesBlockStartsTicksAndTheInstructionThatEndsABlockTwice) {
  Env env;
  env.emit = false;
  env.run(kLoop, 1000);
  // The bne's condition differs from the first block's, so the translator
  // ends that block before it (after mov and subs, two ticks) and translates
  // it again as the first of its own block.
  using Hook = std::pair<uint32_t, uint64_t>;
  ASSERT_GE(env.hooked.size(), 4u);
  EXPECT_EQ(env.hooked[0], (Hook{0, 0}));
  EXPECT_EQ(env.hooked[1], (Hook{4, 1}));
  EXPECT_EQ(env.hooked[2], (Hook{8, 2}));
  EXPECT_EQ(env.hooked[3], (Hook{8, 0}));
}

// Thumb code (little-endian halfwords in this memory).
std::vector<uint32_t> thumb_words(const std::vector<uint16_t>& halfwords) {
  std::vector<uint32_t> words((halfwords.size() + 1) / 2);
  for (size_t i = 0; i < halfwords.size(); ++i)
    words[i / 2] |= uint32_t{halfwords[i]} << (i % 2 * 16);
  return words;
}

// A Thumb conditional branch stays in the unconditional block before it, so
// a call may go at every Thumb block's start: the loop ends as it should.
TEST(JitIr, AThumbConditionalBranchStaysInTheBlockBeforeIt) {
  Env env;
  env.thumb = true;
  // movs r0, #3; loop: subs r0, #1; bne loop; svc 0
  env.run(thumb_words({0x2003, 0x3801, 0xd1fd, 0xdf00}), 1000);
  EXPECT_EQ(env.r0, 0u);
  EXPECT_EQ(env.entered, (std::vector<uint32_t>{0, 2, 2, 6}));
}

// The block events count on this order: each instruction is announced to the
// hook, then counted; a BL pair once, as two ticks.
TEST(JitIr, EachInstructionIsHookedThenCounted) {
  Env env;
  env.thumb = true;
  env.emit = false;
  // bl f; svc 0; nop; f: bx lr
  env.run(thumb_words({0xf000, 0xf802, 0xdf00, 0x46c0, 0x4770}), 1000);
  using T = Env::Translated;
  EXPECT_EQ(env.translated,
            (std::vector<T>{
                {'h', 0, 0}, {'t', 0, 2}, {'h', 8, 0}, {'t', 8, 1}, {'h', 4, 0}, {'t', 4, 1}}));
}

// Each load reads the flags set just before it, though the block sets them
// again after it: the earlier writes are not dropped as overwritten.
TEST(JitIr, FpscrFlagsSetBeforeEachLoadAreThoseItsCallbackSees) {
  Env env;
  env.emit = false;
  env.put<uint32_t>(0x100, 0x11223344);
  env.flags_before = {{4, 5}, {8, 9}, {12, 0}, {16, 9}};
  // mov r1, #0x100; ldr r0, [r1, #1]; ldmia r1, {r2, r3}; ldr r4, [r1, #2];
  // ldr r5, [r1]; svc 0
  env.run({0xe3a01c01, 0xe5910001, 0xe891000c, 0xe5914002, 0xe5915000, 0xef000000}, 1000);
  using Read = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(env.flags_at_read,
            (std::vector<Read>{{0x101, 5}, {0x100, 9}, {0x104, 9}, {0x102, 0}, {0x100, 9}}));
}

// The same for the GE flags, which several instructions of a block may set;
// the guest's flags are untouched.
TEST(JitIr, GeFlagsSetBeforeEachLoadAreThoseItsCallbackSees) {
  Env env;
  env.emit = false;
  env.put<uint32_t>(0x100, 0x11223344);
  env.ge_before = {{4, 5}, {8, 9}, {12, 0}, {16, 15}};
  // movs r1, #0x100; ldr r0, [r1, #1]; ldmia r1, {r2, r3}; ldr r4, [r1, #2];
  // ldr r5, [r1]; svc 0
  env.run({0xe3b01c01, 0xe5910001, 0xe891000c, 0xe5914002, 0xe5915000, 0xef000000}, 1000);
  EXPECT_EQ(env.ge_at_read, (std::vector<uint32_t>{5, 9, 9, 0, 15}));
  EXPECT_EQ(env.cpsr >> 28, 0u);  // movs left N, Z, C and V clear
}

// A register written once at each block's start holds that block's start at
// every access the block makes, where the JIT's own pc may be an older one.
// mov r1, #0x100; loop: ldr r0, [r1]; subs r2, r2, #1; bne loop; ldr r0, [r1]; svc 0
TEST(JitIr, AnSRegisterSetAtTheBlockStartIsSeenByItsCallbacks) {
  Env env;
  env.emit = false;
  env.note_block = true;
  env.run({0xe3a01c01, 0xe3a02002, 0xe5910000, 0xe2522001, 0x1afffffc, 0xe5910000, 0xef000000},
          1000);
  // Blocks: [mov, mov, ldr, subs] at 0, [bne] at 0x10, [ldr, subs] at 8,
  // [bne], then [ldr, svc] at 0x14 (the conditional [bne] blocks get no write).
  EXPECT_EQ(env.s31_at_read, (std::vector<uint32_t>{0, 8, 0x14}));
}

}  // namespace
