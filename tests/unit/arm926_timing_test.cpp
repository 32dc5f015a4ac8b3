// The modelled ARM926 clock: short sequences against cycles counted by hand
// from the published ARM9EJ-S timings (load-use interlocks, scaled offsets,
// the pc as destination, LDM/STM by register count, branches taken and not),
// Thumb as its ARM equivalent, wait states per data access; and the block
// model's run-time parts: a taken branch seen from the next block's address
// and an interlock across a block edge.
#include "sim/emu/arm926_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/emu/cycle_model.h"

namespace tarn::emu {
namespace {

struct Case {
  const char* what;
  bool thumb;
  std::vector<uint32_t> insns;
  bool last_taken;
  uint64_t cycles;
  uint32_t wait_states = 0;
};

TEST(Arm926Timing, SequencesMatchHandCounts) {
  const Case cases[] = {
      // Thumb.
      {"adds r0, r0, r1", true, {0x1840}, false, 1},
      {"ldr r2, [r6]; adds r0, r0, r2 (load-use)", true, {0x6832, 0x1880}, false, 3},
      {"ldr r2, [r6]; adds r0, r0, r1 (no use)", true, {0x6832, 0x1840}, false, 2},
      {"ldrb r2, [r6]; adds r0, r0, r2 (byte: 2-cycle interlock)",
       true,
       {0x7832, 0x1880},
       false,
       4},
      {"ldr r0, [r1]; str r0, [r2] (store data not forwarded)", true, {0x6808, 0x6010}, false, 3},
      {"lsls r3, r0 (shift by register)", true, {0x4083}, false, 2},
      {"muls r0, r1", true, {0x4348}, false, 4},
      {"push {r4-r7, lr}", true, {0xB5F0}, false, 5},
      {"pop {r4-r7, pc}", true, {0xBDF0}, false, 9},
      {"ldmia r6!, {r5, r7}", true, {0xCEA0}, false, 2},
      {"ldmia r0!, {r1} (one register)", true, {0xC802}, false, 2},
      {"stmia r0!, {r1}", true, {0xC002}, false, 2},
      {"beq taken", true, {0xD0FE}, true, 3},
      {"beq not taken", true, {0xD0FE}, false, 1},
      {"b", true, {0xE7FE}, false, 3},
      {"bl (prefix and suffix)", true, {0xF000, 0xF800}, false, 4},
      {"bx lr", true, {0x4770}, false, 3},
      {"mov pc, lr (logical to pc)", true, {0x46F7}, false, 4},
      {"add pc, r1 (arithmetic to pc)", true, {0x448F}, false, 3},
      {"ldr r2, [r6] with 2 wait states", true, {0x6832}, false, 3, 2},
      {"push {r4-r7, lr} with 2 wait states", true, {0xB5F0}, false, 15, 2},
      // ARM.
      {"add r0, r1, r2", false, {0xE0810002}, false, 1},
      {"add r0, r1, r2, lsl r3 (shift by register)", false, {0xE0810312}, false, 2},
      {"clz r0, r1", false, {0xE16F0F11}, false, 1},
      {"ldr r0, [r1]; add r2, r0, #1", false, {0xE5910000, 0xE2802001}, false, 3},
      {"ldr r0, [r1, r2, lsl #2] (scaled)", false, {0xE7910102}, false, 2},
      {"ldr r0, [r1, r2, lsl #2]; add r2, r0, #1", false, {0xE7910102, 0xE2802001}, false, 4},
      {"ldrb r0, [r1]; add r2, r0, #1", false, {0xE5D10000, 0xE2802001}, false, 4},
      {"ldr pc, [sp], #4", false, {0xE49DF004}, false, 5},
      {"ldr pc, [r1, r2, lsl #2]", false, {0xE791F102}, false, 6},
      {"str r0, [r1, r2, lsl #2] (scaled)", false, {0xE7810102}, false, 2},
      {"ldrd r0, [r2]; add r3, r1, #1 (last word used)", false, {0xE1C200D0, 0xE2813001}, false, 4},
      {"ldrd r0, [r2]; add r3, r0, #1 (first word used)",
       false,
       {0xE1C200D0, 0xE2803001},
       false,
       3},
      {"strd r0, [r2]", false, {0xE1C200F0}, false, 2},
      {"mov pc, lr", false, {0xE1A0F00E}, false, 4},
      {"add pc, pc, r0", false, {0xE08FF000}, false, 3},
      {"add pc, r1, r2, lsl #2 (operand shift)", false, {0xE081F102}, false, 4},
      {"ldmia r0, {r1-r4}", false, {0xE890001E}, false, 4},
      {"ldmia sp!, {r4, pc}", false, {0xE8BD8010}, false, 6},
      {"bne taken", false, {0x1AFFFFFE}, true, 3},
      {"bne not taken", false, {0x1AFFFFFE}, false, 1},
      {"bl", false, {0xEBFFFFFE}, false, 3},
      {"bx lr", false, {0xE12FFF1E}, false, 3},
      {"mul r0, r1, r2", false, {0xE0000291}, false, 2},
      {"umull r0, r1, r2, r3", false, {0xE0810392}, false, 3},
  };
  for (const Case& c : cases) {
    Arm926Params params;
    params.wait_states = c.wait_states;
    EXPECT_EQ(sequence_cycles(c.insns, c.thumb, c.last_taken, params), c.cycles) << c.what;
  }
}

// Code at 0x1000 (Thumb): ldr r2, [r6]; beq back to 0x1000. At 0x1004:
// adds r0, r0, r2. A block runs the pair; where the next block starts tells
// whether the branch was taken, and a load at a block's end interlocks with
// the next block's first instruction.
TEST(Arm926Timing, BlockModelAddsWhatTheRunShows) {
  const uint8_t code[] = {0x68, 0x32, 0xD0, 0xFD, 0x18, 0x80, 0x68, 0x32};
  auto reader = [&](uint32_t addr, std::span<uint8_t> out) {
    if (addr < 0x1000 || addr + out.size() > 0x1000 + sizeof code) return false;
    std::memcpy(out.data(), code + (addr - 0x1000), out.size());
    return true;
  };
  CycleModel model(reader, Arm926Params{});
  model.on_block(0x1000, 2, true);  // ldr, beq: 2
  EXPECT_EQ(model.cycles(), 2u);
  model.on_block(0x1000, 2, true);  // taken: +2, then the block again
  EXPECT_EQ(model.cycles(), 6u);
  model.on_block(0x1004, 1, true);  // not taken: the adds right behind
  EXPECT_EQ(model.cycles(), 7u);
  model.on_block(0x1006, 1, true);  // ldr r2 at the end of a block ...
  model.on_block(0x1004, 1, true);  // ... then adds r0, r0, r2: interlock
  EXPECT_EQ(model.cycles(), 10u);
}

}  // namespace
}  // namespace tarn::emu
