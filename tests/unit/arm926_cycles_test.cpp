// The modelled ARM926 clock on whole runs: each row is a tiny program of one
// instruction class, run to its return on both cores with the cycle model
// watching the blocks they report, and the cycles counted must be those of
// the published ARM9EJ-S timings (or, where those give none, the named
// parameter's value). The rows cover taken and not taken branches and
// conditional writes of the pc, load-use interlocks after words, bytes,
// halfwords and scaled offsets, a load followed by a store or a
// multiply-accumulate of the loaded register, multiplies, LDM/STM with and
// without the pc, the Thumb BL pair, traps and wait states.
//
// Every program runs in a frame: r1 is set to a data area and r2 to a
// writable area (three data-processing instructions, 3 cycles), a Thumb row
// is entered through add/bx (4 cycles), and the row ends in bx lr (3).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/emu/cycle_model.h"
#include "sim/emu/emulator.h"
#include "tests/support/arm_code.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::FakePlatform;
using testing::kCodeBase;

constexpr uint32_t kData = kCodeBase + 0x1000;     // r1: read-only words
constexpr uint32_t kStorage = kCodeBase + 0x2000;  // r2: writable
// mov r1, #0x10000000; orr r1, r1, #0x1000; add r2, r1, #0x1000
constexpr uint32_t kFrameSetUp[] = {0xE3A01201, 0xE3811A01, 0xE2812A01};
constexpr uint64_t kArmFrame = 3 + 3;        // the set-up, bx lr
constexpr uint64_t kThumbFrame = 3 + 4 + 3;  // the set-up, add/bx into Thumb, bx lr

struct Row {
  const char* what;
  bool thumb;
  std::vector<uint32_t> code;  // ARM words or Thumb halfwords (a BL pair above 0xFFFF)
  uint64_t cycles;             // the row's own, the frame's not included
  uint32_t wait_states = 0;
  bool unaligned = false;  // an unaligned word load used next
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

const Arm926Params kParams;

std::vector<uint32_t> program(const Row& row) {
  std::vector<uint32_t> words(std::begin(kFrameSetUp), std::end(kFrameSetUp));
  const std::vector<uint32_t> body =
      row.thumb ? testing::thumb_returning(row.code) : testing::arm_returning(row.code);
  words.insert(words.end(), body.begin(), body.end());
  return words;
}

struct Clocked {
  FakePlatform platform;
  uint64_t cycles = 0;
};

// How the program runs: at full speed; one instruction at a time, as a
// debugger steps; with a breakpoint set where it never runs, which makes the
// JIT core hold each block's event until the next; or from writable code,
// where both cores hold block events (and the JIT runs in its exact mode).
enum class Pace { kRun, kStepped, kBreakpointSet, kWritableCode };

void run(Clocked& out, const Row& row, CoreKind core, Pace pace = Pace::kRun) {
  ElfBuilder b;
  // The data area: 5, 7, then words a row may load as an address.
  b.code(kCodeBase, program(row))
      .code(kData, {5, 7, 0x11223344, 0})
      .storage(kStorage, 0x100)
      .symbol("_start", kCodeBase);
  if (pace == Pace::kWritableCode) b.segments[0].flags |= testing::kPfW;
  auto parsed = parse_elf(b.build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  Arm926Params params = kParams;
  params.wait_states = row.wait_states;
  std::unique_ptr<Emulator> emu;
  CycleModel model(
      [&](uint32_t addr, std::span<uint8_t> bytes) { return emu->read_memory(addr, bytes); },
      params);
  EmulatorOptions options;
  options.core = core;
  options.block_observer = &model;
  options.cycle_model = &model;
  auto made = Emulator::create(*parsed, out.platform, options);
  ASSERT_TRUE(made) << made.error().message;
  emu = std::move(*made);
  if (pace == Pace::kRun) {
    emu->run();
  } else {
    if (pace == Pace::kBreakpointSet) emu->insert_breakpoint(kStorage);
    const Resume how = pace == Pace::kStepped ? Resume::kStep : Resume::kContinue;
    for (int i = 0; i < 1000 && !emu->ended(); ++i) emu->resume(how);
  }
  out.cycles = model.cycles();
}

// Hand counts. "p." marks a figure the table does not give, taken from the
// named parameter.
const Row kRows[] = {
    // ARM data processing.
    {"add r0, r1, #1", false, {0xE2810001}, 1},
    {"add r0, r1, r1, lsl r1 (shift by a register)", false, {0xE0810111}, 2},
    {"clz r0, r1", false, {0xE16F0F11}, 1},
    // ARM loads: word, scaled offset, byte and halfword, each used next or not.
    {"ldr r0, [r1]; add r3, r3, #1", false, {0xE5910000, 0xE2833001}, 1 + 1},
    {"ldr r0, [r1]; add r3, r0, #1 (load-use)", false, {0xE5910000, 0xE2803001}, 2 + 1},
    {"mov r4, #0; ldr r0, [r1, r4, lsl #2]; add r3, r3, #1",
     false,
     {0xE3A04000, 0xE7910104, 0xE2833001},
     1 + 2 + 1},
    {"mov r4, #0; ldr r0, [r1, r4, lsl #2]; add r3, r0, #1 (scaled, used)",
     false,
     {0xE3A04000, 0xE7910104, 0xE2803001},
     1 + 3 + 1},
    {"ldr r0, [r1, r4] (register, not shifted); add r3, r3, #1",
     false,
     {0xE3A04000, 0xE7910004, 0xE2833001},
     1 + 1 + 1},
    {"ldrb r0, [r1]; add r3, r3, #1", false, {0xE5D10000, 0xE2833001}, 1 + 1},
    {"ldrb r0, [r1]; add r3, r0, #1 (byte used)", false, {0xE5D10000, 0xE2803001}, 3 + 1},
    {"ldrh r0, [r1]; add r3, r0, #1 (halfword used)", false, {0xE1D100B0, 0xE2803001}, 3 + 1},
    {"ldrsb r0, [r1]; add r3, r0, #1", false, {0xE1D100D0, 0xE2803001}, 3 + 1},
    {"ldrsh r0, [r1]; add r3, r0, #1", false, {0xE1D100F0, 0xE2803001}, 3 + 1},
    {"ldr r0, [r1, #1] (unaligned); add r3, r0, #1",
     false,
     {0xE5910001, 0xE2803001},
     3 + 1,
     0,
     true},
    {"ldr r0, [r1, #1] (unaligned, not used next); add r3, r3, #1",
     false,
     {0xE5910001, 0xE2833001},
     1 + 1},
    {"cmp r0, r0; ldreq r0, [r1, #1] (unaligned, condition passes); add r3, r0, #1",
     false,
     {0xE1500000, 0x05910001, 0xE2803001},
     1 + 3 + 1,
     0,
     true},
    {"cmp r0, r0; ldreq r0, [r1]; add r3, r0, #1 (condition passes)",
     false,
     {0xE1500000, 0x05910000, 0xE2803001},
     1 + 2 + 1},
    {"cmp r0, r0; ldrne r0, [r1]; add r3, r0, #1 (condition fails)",
     false,
     {0xE1500000, 0x15910000, 0xE2803001},
     1 + kParams.condition_failed + 1},
    // A failed condition: no access, no wait states, no interlock from its
    // load; an interlock into it is paid (it reads its registers as any).
    {"cmp r0, r0; ldrne r0, [r1] (fails), 2 wait states",
     false,
     {0xE1500000, 0x15910000},
     1 + kParams.condition_failed,
     2},
    {"cmp r0, r0; mulne r3, r4, r4 (fails)",
     false,
     {0xE1500000, 0x10030494},
     1 + kParams.condition_failed},
    {"cmp r0, r0; mulne r3, r4, r4 (fails); mrs r5, cpsr (a core may run it apart)",
     false,
     {0xE1500000, 0x10030494, 0xE10F5000},
     1 + kParams.condition_failed + 1},
    {"cmp r0, r0; swpne r3, r4, [r2] (fails)",
     false,
     {0xE1500000, 0x11023094},
     1 + kParams.condition_failed},
    {"cmp r0, r0; ldr r4, [r1]; addne r3, r4, #1 (fails, after a load of r4)",
     false,
     {0xE1500000, 0xE5914000, 0x12843001},
     1 + 2 + kParams.condition_failed},
    {"ldr r0, [r1]; str r0, [r2] (store data)", false, {0xE5910000, 0xE5820000}, 2 + 1},
    {"ldr r0, [r1]; str r3, [r2]", false, {0xE5910000, 0xE5823000}, 1 + 1},
    {"ldr r0, [r1]; mla r3, r4, r4, r0 (accumulate)",
     false,
     {0xE5910000, 0xE0230494},
     2 + kParams.mul},
    {"ldr r0, [r1]; mla r3, r4, r4, r5", false, {0xE5910000, 0xE0235494}, 1 + kParams.mul},
    {"ldr r0, [r1]; mrs r3, cpsr (reads no register)", false, {0xE5910000, 0xE10F3000}, 1 + 1},
    {"ldr r3, [r1]; smulbb r3, r4, r4 (writes r3, does not read it)",
     false,
     {0xE5913000, 0xE1630484},
     1 + kParams.mul_halfword},
    {"ldrd r4, [r1]; add r3, r5, #1 (last word used)", false, {0xE1C140D0, 0xE2853001}, 3 + 1},
    {"ldrd r4, [r1]; add r3, r4, #1 (first word used)", false, {0xE1C140D0, 0xE2843001}, 2 + 1},
    // ARM stores.
    {"str r0, [r2]", false, {0xE5820000}, 1},
    {"mov r4, #0; str r0, [r2, r4, lsl #2] (scaled)", false, {0xE3A04000, 0xE7820104}, 1 + 2},
    {"strd r4, [r2]", false, {0xE1C240F0}, 2},
    // ARM multiple transfers (STM's counts and LDM's pc refill: p.).
    {"ldm r1, {r4}", false, {0xE8910010}, 2},
    {"ldm r1, {r4, r5}", false, {0xE8910030}, 2},
    {"ldm r1, {r4-r7}", false, {0xE89100F0}, 4},
    {"stm r2, {r4}", false, {0xE8820010}, kParams.store_multiple_one},
    {"stm r2, {r4-r7}", false, {0xE88200F0}, 4},
    {"stm r2, {r4, pc} (stores the pc, no branch)", false, {0xE8828010}, 2},
    {"add r3, pc, #8; str r3, [r2]; ldm r2, {pc}",
     false,
     {0xE28F3008, 0xE5823000, 0xE8928000, 0xE1A00000},
     1 + 1 + 2 + kParams.load_multiple_pc},
    {"add r3, pc, #8; str r3, [r2, #4]; ldm r2, {r4, pc}",
     false,
     {0xE28F3008, 0xE5823004, 0xE8928010, 0xE1A00000},
     1 + 1 + 2 + kParams.load_multiple_pc},
    // ARM loads of the pc and data processing writing it.
    {"add r3, pc, #8; str r3, [r2]; ldr pc, [r2]",
     false,
     {0xE28F3008, 0xE5823000, 0xE592F000, 0xE1A00000},
     1 + 1 + 5},
    {"add r3, pc, #12; str r3, [r2]; mov r4, #0; ldr pc, [r2, r4, lsl #2]",
     false,
     {0xE28F300C, 0xE5823000, 0xE3A04000, 0xE792F104, 0xE1A00000},
     1 + 1 + 1 + 6},
    {"add r3, pc, #4; mov pc, r3 (logical)", false, {0xE28F3004, 0xE1A0F003, 0xE1A00000}, 1 + 4},
    {"add r3, pc, #4; add pc, r3, #0 (arithmetic)",
     false,
     {0xE28F3004, 0xE283F000, 0xE1A00000},
     1 + 3},
    {"add r3, pc, #4; eor pc, r3, #0 (logical)",
     false,
     {0xE28F3004, 0xE223F000, 0xE1A00000},
     1 + 4},
    {"cmp r0, r0; add r3, pc, #4; sbc pc, r3, #0 (arithmetic, carry set)",
     false,
     {0xE1500000, 0xE28F3004, 0xE2C3F000, 0xE1A00000},
     1 + 1 + 3},
    {"cmp r0, r0; mov r4, #0; add r3, pc, #4; rsc pc, r4, r3 (logical in the table)",
     false,
     {0xE1500000, 0xE3A04000, 0xE28F3004, 0xE0E4F003, 0xE1A00000},
     1 + 1 + 1 + 4},
    {"mov r4, #0; add r3, pc, #4; add pc, r3, r4, lsl #2 (operand shift)",
     false,
     {0xE3A04000, 0xE28F3004, 0xE083F104, 0xE1A00000},
     1 + 1 + 4},
    // ARM branches, taken and not.
    {"b over one", false, {0xEA000000, 0xE1A00000}, 3},
    {"mov r5, lr; bl over one; mov lr, r5",
     false,
     {0xE1A0500E, 0xEB000000, 0xE1A00000, 0xE1A0E005},
     1 + 3 + 1},
    {"add r3, pc, #4; bx r3", false, {0xE28F3004, 0xE12FFF13, 0xE1A00000}, 1 + 3},
    {"mov r5, lr; add r3, pc, #4; blx r3; mov lr, r5",
     false,
     {0xE1A0500E, 0xE28F3004, 0xE12FFF33, 0xE1A00000, 0xE1A0E005},
     1 + 1 + 3 + 1},
    {"mov r5, lr; add r6, pc, #4; blx to Thumb: bx r6 back; mov lr, r5",
     false,
     {0xE1A0500E, 0xE28F6004, 0xFAFFFFFF, 0x473046C0, 0xE1A0E005},
     1 + 1 + 3 + 3 + 1},
    {"cmp r0, r0; beq over one (taken)", false, {0xE1500000, 0x0A000000, 0xE1A00000}, 1 + 3},
    {"cmp r0, r0; bne over one (not taken)",
     false,
     {0xE1500000, 0x1A000000, 0xE1A00000},
     1 + kParams.condition_failed + 1},
    {"add r3, pc, #4; cmp r0, r0; bxne r3 (not taken)",
     false,
     {0xE28F3004, 0xE1500000, 0x112FFF13, 0xE1A00000},
     1 + 1 + kParams.condition_failed + 1},
    // ARM conditional writes of the pc: a failed condition costs what any
    // failed instruction does; a passed one its full figure.
    {"add r3, pc, #8; cmp r0, r0; moveq pc, r3 (taken)",
     false,
     {0xE28F3008, 0xE1500000, 0x01A0F003, 0xE1A00000},
     1 + 1 + 4},
    {"add r3, pc, #8; cmp r0, r0; movne pc, r3 (not taken)",
     false,
     {0xE28F3008, 0xE1500000, 0x11A0F003, 0xE1A00000},
     1 + 1 + kParams.condition_failed + 1},
    {"add r3, pc, #12; str r3, [r2]; cmp r0, r0; ldreq pc, [r2] (taken)",
     false,
     {0xE28F300C, 0xE5823000, 0xE1500000, 0x0592F000, 0xE1A00000},
     1 + 1 + 1 + 5},
    {"add r3, pc, #12; str r3, [r2]; cmp r0, r0; ldrne pc, [r2] (not taken)",
     false,
     {0xE28F300C, 0xE5823000, 0xE1500000, 0x1592F000, 0xE1A00000},
     1 + 1 + 1 + kParams.condition_failed + 1},
    {"add r3, pc, #12; str r3, [r2]; cmp r0, r0; ldmneia r2, {pc} (not taken)",
     false,
     {0xE28F300C, 0xE5823000, 0xE1500000, 0x18928000, 0xE1A00000},
     1 + 1 + 1 + kParams.condition_failed + 1},
    {"add r3, pc, #12; str r3, [r2]; cmp r0, r0; ldmeqia r2, {pc} (taken)",
     false,
     {0xE28F300C, 0xE5823000, 0xE1500000, 0x08928000, 0xE1A00000},
     1 + 1 + 1 + 2 + kParams.load_multiple_pc},
    // ARM multiplies and swap (p.).
    {"mul r3, r4, r4", false, {0xE0030494}, kParams.mul},
    {"muls r3, r4, r4", false, {0xE0130494}, kParams.mul + kParams.mul_flags},
    {"umull r3, r5, r4, r4", false, {0xE0853494}, kParams.mul_long},
    // No early termination: a multiplier of all ones costs what 0 does.
    {"mvn r4, #0; mul r3, r4, r4", false, {0xE3E04000, 0xE0030494}, 1 + kParams.mul},
    {"mvn r4, #0; umulls r3, r5, r4, r4",
     false,
     {0xE3E04000, 0xE0953494},
     1 + kParams.mul_long + kParams.mul_flags},
    {"mvn r4, #0; smlal r3, r5, r4, r4", false, {0xE3E04000, 0xE0E53494}, 1 + kParams.mul_long},
    {"smulbb r3, r4, r4", false, {0xE1630484}, kParams.mul_halfword},
    {"swp r3, r4, [r2]", false, {0xE1023094}, kParams.swp},
    // A kernel call's trap (p.).
    {"kernel call 2", false, {0xE6000050}, kParams.trap},
    // Wait states: per data word, halfword or byte transferred; none for
    // an instruction that makes no data access.
    {"ldr r0, [r1], 2 wait states", false, {0xE5910000}, 1 + 2, 2},
    {"ldrd r4, [r1], 2 wait states", false, {0xE1C140D0}, 2 + 4, 2},
    {"stm r2, {r4-r7}, 1 wait state", false, {0xE88200F0}, 4 + 4, 1},
    {"swp r3, r4, [r2], 1 wait state", false, {0xE1023094}, kParams.swp + 2, 1},
    {"add r3, pc, #8; str r3, [r2]; ldr pc, [r2], 1 wait state",
     false,
     {0xE28F3008, 0xE5823000, 0xE592F000, 0xE1A00000},
     1 + 2 + 6,
     1},
    {"add r0, r1, #1; b over one, 3 wait states", false, {0xE2810001, 0xEA000000, 0}, 1 + 3, 3},

    // Thumb, each as its ARM equivalent.
    {"adds r0, r0, r1", true, {0x1840}, 1},
    {"movs r4, #0; lsls r3, r4 (shift by a register)", true, {0x2400, 0x40A3}, 1 + 2},
    {"ldr r0, [r1]; adds r3, #1", true, {0x6808, 0x3301}, 1 + 1},
    {"ldr r0, [r1]; adds r3, r0, #1 (load-use)", true, {0x6808, 0x1C43}, 2 + 1},
    {"ldr r0, [pc, #0]; adds r3, r0, #1 (literal used)", true, {0x4800, 0x1C43}, 2 + 1},
    {"adds r1, #1; ldr r0, [r1] (unaligned); adds r3, r0, #1",
     true,
     {0x3101, 0x6808, 0x1C43},
     1 + 3 + 1,
     0,
     true},
    {"ldrb r0, [r1]; adds r3, r0, #1 (byte used)", true, {0x7808, 0x1C43}, 3 + 1},
    {"ldrh r0, [r1]; adds r3, r0, #1 (halfword used)", true, {0x8808, 0x1C43}, 3 + 1},
    {"movs r4, #0; ldrsb r0, [r1, r4]; adds r3, r0, #1", true, {0x2400, 0x5708, 0x1C43}, 1 + 3 + 1},
    {"ldr r0, [r1]; str r0, [r2] (store data)", true, {0x6808, 0x6010}, 2 + 1},
    {"ldr r3, [r1]; negs r3, r4 (writes r3, does not read it)", true, {0x680B, 0x4263}, 1 + 1},
    {"ldr r3, [r1]; mvns r3, r4 (writes r3, does not read it)", true, {0x680B, 0x43E3}, 1 + 1},
    {"ldr r4, [r1]; negs r3, r4 (load-use)", true, {0x680C, 0x4263}, 2 + 1},
    {"ldr r3, [r1]; ands r3, r4 (reads r3)", true, {0x680B, 0x4023}, 2 + 1},
    {"muls r3, r4", true, {0x4363}, kParams.mul + kParams.mul_flags},
    {"ldr r3, [r1]; muls r3, r4 (load-use)",
     true,
     {0x680B, 0x4363},
     2 + kParams.mul + kParams.mul_flags},
    {"push {r4}", true, {0xB410}, kParams.store_multiple_one},
    {"push {r4-r7}", true, {0xB4F0}, 4},
    {"push {r4}; pop {r4}", true, {0xB410, 0xBC10}, kParams.store_multiple_one + 2},
    {"push {r4-r7}; pop {r4-r7}", true, {0xB4F0, 0xBCF0}, 4 + 4},
    {"add r3, pc, #8; adds r3, #1; push {r3}; pop {pc}",
     true,
     {0xA302, 0x3301, 0xB408, 0xBD00, 0x46C0, 0x46C0},
     1 + 1 + kParams.store_multiple_one + 2 + kParams.load_multiple_pc},
    {"add r3, pc, #4; adds r3, #1; bx r3", true, {0xA301, 0x3301, 0x4718, 0x46C0}, 1 + 1 + 3},
    {"add r3, pc, #4; mov pc, r3 (logical)", true, {0xA301, 0x469F, 0x46C0, 0x46C0}, 1 + 4},
    {"movs r3, #2; add pc, r3 (arithmetic)", true, {0x2302, 0x449F, 0x46C0, 0x46C0}, 1 + 3},
    {"b over one", true, {0xE000, 0x46C0}, 3},
    {"cmp r0, r0; beq over one (taken)", true, {0x4280, 0xD000, 0x46C0}, 1 + 3},
    {"cmp r0, r0; bne over one (not taken)",
     true,
     {0x4280, 0xD100, 0x46C0},
     1 + kParams.condition_failed + 1},
    {"mov r5, lr; bl over one (a pair); mov lr, r5",
     true,
     {0x4675, 0xF000F801, 0x46C0, 0x46AE},
     1 + 1 + 3 + 1},
    {"mov r5, lr; add r6, pc, #16; adds r6, #1; blx to ARM (a pair): bx r6 back; mov lr, r5",
     true,
     {0x4675, 0xA604, 0x3601, 0xF000E804, 0x46C0, 0x46C0, 0x46C0, 0xE12F, 0xFF16, 0x46AE},
     1 + 1 + 1 + 1 + 3 + 3 + 1},
    {"svc 0xab (semihosting)", true, {0xDFAB}, kParams.trap},
    {"ldr r0, [r1], 2 wait states", true, {0x6808}, 1 + 2, 2},
    {"push {r4-r7}; pop {r4-r7}, 1 wait state", true, {0xB4F0, 0xBCF0}, 8 + 8, 1},
    {"cmp r0, r0; bne over one, 2 wait states", true, {0x4280, 0xD100, 0x46C0}, 1 + 1 + 1, 2},
};

class Arm926Cycles : public ::testing::TestWithParam<Row> {};

TEST_P(Arm926Cycles, BothCoresCountTheTablesCycles) {
  const Row& row = GetParam();
  const uint64_t expected = row.cycles + (row.thumb ? kThumbFrame : kArmFrame);
  for (CoreKind core : {CoreKind::kDynarmic, CoreKind::kUnicorn}) {
    Clocked c;
    run(c, row, core);
    EXPECT_EQ(c.platform.why, platform::RunEnd::kMainReturned)
        << core_name(core) << ": " << c.platform.diagnosis;
    EXPECT_EQ(c.cycles, expected) << core_name(core);
  }
}

// The cores report failed conditions and unaligned loads from other paths
// when they step or hold block events: the count must not change.
TEST_P(Arm926Cycles, SteppedOrWithEventsHeldTheCountIsTheSame) {
  const Row& row = GetParam();
  const uint64_t expected = row.cycles + (row.thumb ? kThumbFrame : kArmFrame);
  for (CoreKind core : {CoreKind::kDynarmic, CoreKind::kUnicorn}) {
    for (Pace pace : {Pace::kStepped, Pace::kBreakpointSet, Pace::kWritableCode}) {
      // The JIT core's exact mode cannot name an unaligned load's
      // instruction, and prices it as aligned (docs/cpu-model.md).
      if (pace == Pace::kWritableCode && core == CoreKind::kDynarmic && row.unaligned) continue;
      Clocked c;
      run(c, row, core, pace);
      EXPECT_EQ(c.platform.why, platform::RunEnd::kMainReturned)
          << core_name(core) << ": " << c.platform.diagnosis;
      EXPECT_EQ(c.cycles, expected) << core_name(core) << " pace " << static_cast<int>(pace);
    }
  }
}

// The frame alone, so that a row's figure is its own.
TEST(Arm926Cycles, TheFrameCostsWhatTheRowsAssume) {
  for (bool thumb : {false, true}) {
    for (CoreKind core : {CoreKind::kDynarmic, CoreKind::kUnicorn}) {
      Clocked c;
      run(c, Row{"frame", thumb, {}, 0}, core);
      EXPECT_EQ(c.platform.why, platform::RunEnd::kMainReturned) << c.platform.diagnosis;
      EXPECT_EQ(c.cycles, thumb ? kThumbFrame : kArmFrame) << core_name(core) << thumb;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Arm926Cycles, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tarn::emu
