// Single encodings on both cores and on each of the JIT core's memory paths,
// against results worked out by hand from the ARMv5TE rules (as an ARM926
// in BE-32 with alignment checking off runs them) and from the choices
// recorded for the cases the architecture leaves UNPREDICTABLE in User mode.
// The scratch area holds 11 22 33 44 55 66 77 88 at kScratchMiddle (M below)
// and zeros elsewhere; a page of the word-only window is mapped at kWindow;
// registers not named start at zero; CPSR is User mode with the flags clear.
// Each case states every register, byte and flag it changes: anything else
// must be as it started. A case that ends on a bad data access states the
// access and the bytes; the registers after it are not the architecture's
// (the JIT at full speed runs the rest of its block first).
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
constexpr uint32_t kWindow = kWordOnlyWindow.base + 0x1000;
constexpr uint32_t kScratchEnd = kScratch.base + kScratch.size;

enum class Cores { kNone, kUnicorn, kDynarmic, kBoth };

// Unicorn, and the JIT core on each of its ways to memory.
enum class Engine { kUnicorn, kJit, kJitExact, kJitIrMemory, kJitFastMemory };
const char* engine_name(Engine e) {
  switch (e) {
    case Engine::kUnicorn:
      return "unicorn";
    case Engine::kJit:
      return "dynarmic";
    case Engine::kJitExact:
      return "dynarmic_exact";
    case Engine::kJitIrMemory:
      return "dynarmic_ir_memory";
    case Engine::kJitFastMemory:
      break;
  }
  return "dynarmic_fast_memory";
}

struct Case {
  const char* name;
  bool thumb;
  std::vector<Encoding> code = {};  // the terminator is added
  std::vector<std::pair<unsigned, uint32_t>> regs = {};
  // What the run leaves: the stop (an undefined instruction at this byte
  // offset, or -1: the terminator), the registers and bytes it changes, and
  // CPSR and the instruction count where given.
  int undefined_at = -1;
  std::vector<std::pair<unsigned, uint32_t>> want_regs = {};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want_bytes = {};
  std::optional<uint32_t> want_cpsr = std::nullopt;
  std::optional<uint64_t> want_instructions = std::nullopt;
  // A core known to run this case wrongly today, and why; left out unless
  // DORN_CORE_DIFF_ALL=1 (or a list naming "single").
  Cores known_wrong = Cores::kNone;
  const char* reason = "";
  // The stop's kind when it is not an undefined instruction (at undefined_at),
  // and its address when outside the code (a fetch fault there, the one bad
  // access the run may make).
  CoreStop::Kind want_stop = CoreStop::kUndefined;
  uint32_t stop_pc = 0;
  // Makes an unaligned access, which --fast-memory makes as the host does
  // (by design; see docs/emulated-core.md): not run there.
  bool unaligned = false;
  // The code area is writable too (code that stores over itself).
  bool writable_code = false;
  // A run that ends on a bad data access: the first access refused and its
  // kind (the stop is a fault; registers are not compared).
  std::optional<std::pair<uint32_t, FaultKind>> data_fault = std::nullopt;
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

// An UNPREDICTABLE form, refused: undefined at its pc, nothing changed, counted one.
Case refused(const char* name, bool in_thumb, std::vector<Encoding> code,
             std::vector<std::pair<unsigned, uint32_t>> regs) {
  return {name, in_thumb, std::move(code), std::move(regs), 0, {}, {}, {}, 1};
}

// A case making an unaligned access.
Case unaligned(Case c) {
  c.unaligned = true;
  return c;
}

const Case kCases[] = {
    // Unaligned word loads rotate the aligned word right by 8 x address[1:0].
    unaligned(
        {"LdrUnalignedRotates",
         false,
         arm({0xE5910000, 0xE5912001, 0xE5913002, 0xE5914003}),  // ldr r0/r2/r3/r4, [r1, #0-3]
         {{1, M}},
         -1,
         {{0, 0x11223344}, {2, 0x44112233}, {3, 0x33441122}, {4, 0x22334411}},
         {},
         {},
         5}),
    unaligned({"ThumbLdrUnalignedRotates",
               true,
               thumb({0x588D, 0x58CE, 0x590F}),  // ldr r5/r6/r7, [r1, r2/r3/r4]
               {{1, M}, {2, 1}, {3, 2}, {4, 3}},
               -1,
               {{5, 0x44112233}, {6, 0x33441122}, {7, 0x22334411}},
               {},
               {},
               4}),
    // The same when an earlier conditional LDM covering the address did not
    // run, and flags change after the load.
    unaligned(
        {"LdrUnalignedRotatesAfterASkippedLdm",
         false,
         arm({0xE328F410, 0x78110009, 0xE5942000,
              0xE3B05000}),  // msr cpsr_f, #V; ldmdavc r1, {r0, r3}; ldr r2, [r4]; movs r5, #0
         {{1, M + 6}, {4, M + 2}},
         -1,
         {{2, 0x33441122}},
         {},
         0x50000010,
         5}),
    // And when a conditional LDM that ran, from an unaligned base, made a
    // word access at the load's address as made before it (its words are
    // aligned: the unaligned access is the load's), after a conditional LDM
    // that did not run, with flags set after the load.
    unaligned({"LdrUnalignedRotatesAfterAnLdmFromTheSameAddress",
               false,
               arm({0xE1500000, 0x18950003, 0x08920058, 0xE5979000, 0xE3B00000}),
               // cmp r0, r0; ldmne r5, {r0, r1}; ldmeq r2, {r3, r4, r6}; ldr r9, [r7];
               // movs r0, #0
               {{0, 0}, {2, M + 1}, {5, M}, {7, M + 5}},
               -1,
               {{3, 0x11223344}, {4, 0x55667788}, {6, 0}, {9, 0x88556677}},
               {},
               0x60000010,
               6}),
    // Unaligned word stores write the word rounded down; writeback keeps the
    // unrounded address.
    unaligned({"StrUnalignedWritesTheWordBelow",
               false,
               arm({0xE5810002, 0xE5A15005}),  // str r0, [r1, #2]; str r5, [r1, #5]!
               {{0, 0xAABBCCDD}, {1, M}, {5, 0x01020304}},
               -1,
               {{1, M + 5}},
               {{M, {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04}}},
               {},
               3}),
    unaligned({"ThumbStrUnalignedWritesTheWordBelow",
               true,
               thumb({0x5088}),  // str r0, [r1, r2]
               {{0, 0xAABBCCDD}, {1, M}, {2, 7}},
               -1,
               {},
               {{M + 4, {0xAA, 0xBB, 0xCC, 0xDD}}},
               {},
               2}),
    // LDM/STM ignore address[1:0]; writeback adds 4 per register to Rn as it was.
    unaligned({"LdmStmIgnoreTheLowAddressBits",
               false,
               arm({0xE8B1000C, 0xE885000C}),  // ldmia r1!, {r2, r3}; stmia r5, {r2, r3}
               {{1, M + 2}, {5, M + 0x13}},
               -1,
               {{1, M + 10}, {2, 0x11223344}, {3, 0x55667788}},
               {{M + 0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
               {},
               3}),
    unaligned({"ThumbLdmStmIgnoreTheLowAddressBits",
               true,
               thumb({0xC90C, 0xC50C}),  // ldmia r1!, {r2, r3}; stmia r5!, {r2, r3}
               {{1, M + 3}, {5, M + 0x11}},
               -1,
               {{1, M + 11}, {2, 0x11223344}, {3, 0x55667788}, {5, M + 0x19}},
               {{M + 0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
               {},
               3}),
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
    // Multiplies set N and Z only: C and V keep their values on ARMv5TE.
    {"MulsKeepCarryAndOverflow",
     false,
     arm({0xE328F203, 0xE0100291, 0xE10F5000, 0xE0943291}),  // msr cpsr_f, #C|V; muls r0, r1, r2;
     {{1, 0x10000}, {2, 0x10000}},                           // mrs r5; umulls r3, r4, r1, r2
     -1,
     {{0, 0}, {5, 0x70000010}, {3, 0}, {4, 1}},
     {},
     0x30000010,
     5},
    {"ThumbMulsKeepsCarryAndOverflow",
     true,
     thumb({0x2B01, 0x4348}),  // cmp r3, #1 (C and V set); muls r0, r1
     {{0, 3}, {1, 5}, {3, 0x80000000}},
     -1,
     {{0, 15}},
     {},
     0x30000030,
     3},
    // Shifts by a register use its low byte: 32 and more shift everything
    // out (the carry the last bit out, or 0 past it; ROR by a multiple of 32
    // leaves the value and carries bit 31); 0 leaves value and carry.
    {"LslByRegister",
     false,
     arm({0xE1B00211, 0xE10F3000, 0xE1B04511, 0xE10F6000,
          0xE1B07811}),  // lsls r0/r4/r7, r1, r2/r5/r8, each but the last then mrs
     {{1, 0x80000001}, {2, 32}, {5, 33}, {8, 0x100}},
     -1,
     {{0, 0}, {3, 0x60000010}, {4, 0}, {6, 0x40000010}, {7, 0x80000001}},
     {},
     0x80000010,
     6},
    {"LsrByRegister",
     false,
     arm({0xE1B00231, 0xE10F3000, 0xE1B04531, 0xE10F6000, 0xE1B07831}),
     {{1, 0x80000001}, {2, 32}, {5, 33}, {8, 0x100}},
     -1,
     {{0, 0}, {3, 0x60000010}, {4, 0}, {6, 0x40000010}, {7, 0x80000001}},
     {},
     0x80000010,
     6},
    {"AsrByRegister",
     false,
     arm({0xE1B00251, 0xE10F3000, 0xE1B04559}),  // asrs r0, r1, r2; mrs r3; asrs r4, r9, r5
     {{1, 0x80000001}, {2, 32}, {5, 40}, {9, 0x7FFFFFFE}},
     -1,
     {{0, 0xFFFFFFFF}, {3, 0xA0000010}, {4, 0}},
     {},
     0x40000010,
     4},
    {"RorByRegister",
     false,
     arm({0xE1B00271, 0xE10F3000, 0xE1B04571, 0xE10F6000, 0xE1B07879}),  // rors by 32, 33, 64
     {{1, 0x80000001}, {2, 32}, {5, 33}, {8, 64}, {9, 2}},
     -1,
     {{0, 0x80000001}, {3, 0xA0000010}, {4, 0xC0000000}, {6, 0xA0000010}, {7, 2}},
     {},
     0x00000010,
     6},
    {"ThumbShiftsByRegister",  // each shift's carry added into r7 by adcs r7, r7
     true,
     thumb({0x4088, 0x417F, 0x40E2, 0x417F, 0x4123, 0x417F,
            0x41F5}),  // lsls r0, r1; lsrs r2, r4; asrs r3, r4; rors r5, r6
     {{0, 1}, {1, 32}, {2, 0x80000000}, {3, 0x80000000}, {4, 33}, {5, 0x80000001}, {6, 0x100}},
     -1,
     {{0, 0}, {2, 0}, {3, 0xFFFFFFFF}, {5, 0x80000001}, {7, 5}},
     {},
     0x80000030,
     8},
    // RRX shifts the carry into bit 31 and bit 0 out.
    {"Rrx",
     false,
     arm({0xE328F202, 0xE1B00061, 0xE1B02060}),  // msr cpsr_f, #C; rrxs r0, r1; rrxs r2, r0
     {{1, 2}},
     -1,
     {{0, 0x80000001}, {2, 0x40000000}},
     {},
     0x20000010,
     4},
    // A rotated immediate carries its bit 31 out; an unrotated one leaves C.
    {"RotatedImmediateCarry",
     false,
     arm({0xE3B00102, 0xE10F1000, 0xE3B02005, 0xE10F5000, 0xE328F000,
          0xE21434FF}),  // movs r0, #0x80000000; mrs; movs r2, #5; mrs; msr cpsr_f, #0;
     {{4, 0x7F000000}},  // ands r3, r4, #0xFF000000
     -1,
     {{0, 0x80000000}, {1, 0xA0000010}, {2, 5}, {5, 0x20000010}, {3, 0x7F000000}},
     {},
     0x20000010,
     7},
    {"AdcSbcCarries",
     false,
     arm({0xE328F202, 0xE2B10000, 0xE10F5000, 0xE328F000,
          0xE0D32004}),  // C set: adcs r0, r1, #0; mrs r5; C clear: sbcs r2, r3, r4
     {{1, 0xFFFFFFFF}},
     -1,
     {{0, 0}, {5, 0x60000010}, {2, 0xFFFFFFFF}},
     {},
     0x80000010,
     6},
    {"ThumbNegAdcSbcCmnCarries",
     true,
     thumb({0x425A, 0x416C, 0x41BE, 0x42C8}),  // negs r2, r3; adcs r4, r5; sbcs r6, r7; cmn r0, r1
     {{0, 0x7FFFFFFF}, {1, 1}, {3, 0}, {4, 0xFFFFFFFF}, {6, 5}, {7, 5}},
     -1,
     {{2, 0}, {4, 0}, {6, 0}},
     {},
     0x90000030,
     5},
    // Q is sticky: set by saturation, cleared or set only by MSR.
    {"QIsSticky",
     false,
     arm({0xE1020051, 0xE1023052, 0xE10F4000, 0xE328F000, 0xE10F5000, 0xE328F302,
          0xE10F6000}),  // qadd r0, r1, r2; qadd r3, r2, r2; mrs; msr #0; mrs; msr #Q; mrs
     {{1, 0x7FFFFFFF}, {2, 1}},
     -1,
     {{0, 0x7FFFFFFF}, {3, 2}, {4, 0x08000010}, {5, 0x10}, {6, 0x08000010}},
     {},
     0x08000010,
     8},
    {"QdaddSaturatesTheDoubling",
     false,
     arm({0xE1410052}),  // qdadd r0, r2, r1: r2 + sat(2 * r1)
     {{1, 0x40000000}, {2, 0xFFFFFFFF}},
     -1,
     {{0, 0x7FFFFFFE}},
     {},
     0x08000010,
     2},
    {"QdsubSaturatesTheDifference",
     false,
     arm({0xE1610052}),  // qdsub r0, r2, r1: r2 - sat(2 * r1), 2 * r1 exact
     {{1, 0xC0000000}, {2, 0}},
     -1,
     {{0, 0x7FFFFFFF}},
     {},
     0x08000010,
     2},
    // Signed halfword multiplies: the accumulation sets Q on overflow
    // (SMLALxy never does); halves and products are signed.
    {"SmlabbOverflowSetsQ",
     false,
     arm({0xE1003281}),  // smlabb r0, r1, r2, r3
     {{1, 0x7FFF}, {2, 0x7FFF}, {3, 0x7FFFFFFF}},
     -1,
     {{0, 0xBFFF0000}},
     {},
     0x08000010,
     2},
    {"SmultbSignedHalves",
     false,
     arm({0xE16402A5}),  // smultb r4, r5, r2
     {{5, 0x80001234}, {2, 0xFFFF7FFF}},
     -1,
     {{4, 0xC0008000}},
     {},
     {},
     2},
    {"SmlawbOverflowSetsQ",
     false,
     arm({0xE1203281}),  // smlawb r0, r1, r2, r3: (r1 * r2[15:0]) >> 16, + r3
     {{1, 0x7FFFFFFF}, {2, 0xFFFF7FFF}, {3, 0x40008001}},
     -1,
     {{0, 0x80000000}},
     {},
     0x08000010,
     2},
    {"SmulwtKeepsTheSign",
     false,
     arm({0xE12406E5}),  // smulwt r4, r5, r6: -1 * 2 >> 16
     {{5, 0xFFFFFFFF}, {6, 0x00020000}},
     -1,
     {{4, 0xFFFFFFFF}},
     {},
     {},
     2},
    {"SmlalbbCarriesIntoTheHighWord",
     false,
     arm({0xE1410382}),  // smlalbb r0, r1, r2, r3
     {{0, 0xFFFFFFFF}, {1, 0x7FFFFFFF}, {2, 1}, {3, 1}},
     -1,
     {{0, 0}, {1, 0x80000000}},
     {},
     {},
     2},
    {"ClzEdges",
     false,
     arm({0xE16F0F11, 0xE16F2F13, 0xE16F4F15}),  // clz r0, r1; clz r2, r3; clz r4, r5
     {{1, 0}, {3, 0xFFFFFFFF}, {5, 1}},
     -1,
     {{0, 32}, {2, 0}, {4, 31}},
     {},
     {},
     4},
    // Interworking: BLX (immediate) in both states, BLX and BX (register),
    // and loads of pc (LDR, LDM, POP) change state by bit 0 on ARMv5TE.
    {"BlxImmediateWithTheHalfwordBit",
     false,
     arm({0xFB000001, 0xE3A01002, 0xEA000001, 0x46C02001,
          0x477046C0}),  // blx +14; mov r1, #2; b +20; (nop) movs r0, #1; bx lr
     {},
     -1,
     {{0, 1}, {1, 2}, {14, kDiffCode + 4}},
     {},
     {},
     6},
    {"ThumbBlxImmediateWordAlignsItsTarget",
     true,
     thumb({0x46C0, 0xF000, 0xE802, 0xE003, 0xE3A00001,
            0xE12FFF1E}),  // nop; blx +8 (from +10); b +16; +8: mov r0, #1; bx lr
     {},
     -1,
     {{0, 1}, {14, kDiffCode + 7}},
     {},
     {},
     7},
    {"ThumbBlxRegisterToArm",
     true,
     thumb({0x4788, 0xE003, 0xE3A00001, 0xE12FFF1E}),  // blx r1; b +12; +4: mov r0, #1; bx lr
     {{1, kDiffCode + 4}},
     -1,
     {{0, 1}, {14, kDiffCode + 3}},
     {},
     {},
     5},
    {"ThumbPopPcToArm",
     true,
     thumb({0xB402, 0xBD00, 0xE3A00001, kArmUndefined}),  // push {r1}; pop {pc}; +4: mov r0, #1
     {{1, kDiffCode + 4}},
     8,
     {{0, 1}},
     {{M + 0x7FC, {0x10, 0x00, 0x00, 0x04}}},
     kUser,
     4},
    {"LdrPcToThumb",
     false,
     arm({0xE5812000, 0xE591F000, 0xE3A00005,
          0x2001DE00}),  // str r2, [r1]; ldr pc, [r1]; (mov r0, #5); +12: movs r0, #1
     {{1, M}, {2, kDiffCode + 13}},
     14,
     {{0, 1}},
     {{M, {0x10, 0x00, 0x00, 0x0D}}},
     kUser | kThumb,
     4},
    {"LdmPcToThumb",
     false,
     arm({0xE5812000, 0xE8B18000, 0xE3A00005, 0x2001DE00}),  // str r2, [r1]; ldmia r1!, {pc}
     {{1, M}, {2, kDiffCode + 13}},
     14,
     {{0, 1}, {1, M + 4}},
     {{M, {0x10, 0x00, 0x00, 0x0D}}},
     kUser | kThumb,
     4},
    // Thumb high-register operations: pc reads as the address + 4 (ADD
    // Rd, pc, #imm word-aligns it); ADD sets no flags, CMP does.
    {"ThumbHighRegisterPc",
     true,
     thumb({0x46C0, 0xA001, 0x467B, 0x447A, 0x4488,
            0x4541}),  // nop; add r0, pc, #4; mov r3, pc; add r2, pc; add r8, r1; cmp r1, r8
     {{1, 0xFFFFFFFF}, {2, 1}, {8, 1}},
     -1,
     {{0, kDiffCode + 8}, {3, kDiffCode + 8}, {2, kDiffCode + 11}, {8, 0}},
     {},
     0xA0000030,
     7},
    // LDM and STM with the base in the list, where it is defined: without
    // writeback, and STM's writeback with the base lowest (its old value).
    {"StmBaseInList",
     false,
     arm({0xE8830009, 0xE8A10006}),  // stmia r3, {r0, r3}; stmia r1!, {r1, r2}
     {{0, 0xA0A0A0A0}, {1, M + 0x10}, {2, 0xB2B2B2B2}, {3, M + 0x20}},
     -1,
     {{1, M + 0x18}},
     {{M + 0x10, {0x30, 0x00, 0x00, 0x10, 0xB2, 0xB2, 0xB2, 0xB2}},
      {M + 0x20, {0xA0, 0xA0, 0xA0, 0xA0, 0x30, 0x00, 0x00, 0x20}}},
     {},
     3},
    {"LdmBaseInList",
     false,
     arm({0xE8910003}),  // ldmia r1, {r0, r1}
     {{1, M}},
     -1,
     {{0, 0x11223344}, {1, 0x55667788}},
     {},
     {},
     2},
    {"ThumbLdmiaBaseInListKeepsTheLoadedValue",
     true,
     thumb({0xC906}),  // ldmia r1, {r1, r2}
     {{1, M}},
     -1,
     {{1, 0x11223344}, {2, 0x55667788}},
     {},
     {},
     2},
    {"ThumbStmiaBaseLowest",
     true,
     thumb({0xC106}),  // stmia r1!, {r1, r2}
     {{1, M + 0x10}, {2, 0xB2B2B2B2}},
     -1,
     {{1, M + 0x18}},
     {{M + 0x10, {0x30, 0x00, 0x00, 0x10, 0xB2, 0xB2, 0xB2, 0xB2}}},
     {},
     2},
    // PLD is a hint: no access, no fault, wherever it points.
    {"PldNeverFaults",
     false,
     arm({0xF5D1F000, 0xF551FFFF, 0xF7D1F102, 0xE3A00003}),  // pld [r1]; [r1, #-4095];
     {{2, 0x40000000}},                                      // [r1, r2, lsl #2]; mov r0, #3
     -1,
     {{0, 3}},
     {},
     {},
     5},
    // BKPT: the breakpoint exception at its pc, counted as one; with a
    // condition (UNPREDICTABLE) it is undefined.
    {"Bkpt",
     false,
     arm({0xE3A00001, 0xE12ABC7D}),
     {},
     4,
     {{0, 1}},
     {},
     {},
     2,
     Cores::kNone,
     "",
     CoreStop::kException},
    {"ThumbBkpt",
     true,
     thumb({0x2001, 0xBE00}),
     {},
     2,
     {{0, 1}},
     {},
     {},
     2,
     Cores::kNone,
     "",
     CoreStop::kException},
    {"BkptWithACondition",
     false,
     arm({0xE3B00000, 0x01200070}),  // movs r0, #0; bkpteq
     {},
     4,
     {},
     {},
     0x40000010,
     2},
    // SWI/SVC of any number stops after itself, counted one; a failing
    // condition passes over it.
    {"Swi",
     false,
     arm({0xE3A00001, 0xEF000001}),
     {},
     8,
     {{0, 1}},
     {},
     {},
     2,
     Cores::kNone,
     "",
     CoreStop::kSvc},
    {"ThumbSwi",
     true,
     thumb({0x2001, 0xDF12}),
     {},
     4,
     {{0, 1}},
     {},
     {},
     2,
     Cores::kNone,
     "",
     CoreStop::kSvc},
    {"SwiConditionFails",
     false,
     arm({0xE3B00000, 0x1F000012, 0xE3A00003}),  // movs r0, #0; swine 0x12; mov r0, #3
     {},
     -1,
     {{0, 3}},
     {},
     0x40000010,
     4},
    // MSR to the control field is ignored in User mode: T, I, F and the
    // mode stay, and the next instruction runs in ARM state.
    {"MsrControlFieldIgnored",
     false,
     arm({0xE121F001, 0xE3A00001}),  // msr cpsr_c, r1 (I F T, System mode); mov r0, #1
     {{1, 0xFF}},
     -1,
     {{0, 1}},
     {},
     kUser,
     3},
    // Data processing into pc in ARM state does not interwork: bit 0 and
    // bit 1 of the result are dropped (the word the ARM fetch reads).
    {"MovPcDropsTheLowBits",
     false,
     arm({0xE1A0F001, 0xE3A00005, 0xE282F000, 0xE3A00006,
          0xE3A00001}),  // mov pc, r1 (+11); (mov r0, #5); add pc, r2, #0 (+18); (mov r0, #6)
     {{1, kDiffCode + 11}, {2, kDiffCode + 18}},
     -1,
     {{0, 1}},
     {},
     {},
     4},
    // A branch to where nothing is mapped stops with a fetch fault at the
    // target (in ARM state the word: bit 1 set is UNPREDICTABLE, taken as
    // the word), r15 there; the branch counts, the fetch does not.
    {"BxToUnmappedArmAddress",
     false,
     arm({0xE12FFF11}),
     {{1, 0x22707E0A}},
     0,
     {},
     {},
     {},
     1,
     Cores::kNone,
     "",
     CoreStop::kFault,
     0x22707E08},
    {"BxToUnmappedThumbAddress",
     false,
     arm({0xE12FFF11}),
     {{1, 0x22707E0B}},
     0,
     {},
     {},
     kUser | kThumb,
     1,
     Cores::kNone,
     "",
     CoreStop::kFault,
     0x22707E0A},
    {"ThumbPopPcToUnmappedArmAddress",
     true,
     thumb({0xB402, 0xBD00}),
     {{1, 0x22707E0A}},
     0,
     {},
     {{M + 0x7FC, {0x22, 0x70, 0x7E, 0x0A}}},
     kUser,
     2,
     Cores::kNone,
     "",
     CoreStop::kFault,
     0x22707E08},
    // STR and STM of pc store an IMPLEMENTATION DEFINED address: here, as
    // both engines do, the instruction's address + 8 (decided, not confirmed
    // for the ARM926).
    {"StrAndStmOfPcStoreItsAddressPlus8",
     false,
     arm({0xE581F000, 0xE8828000}),  // str pc, [r1]; stmia r2, {pc}
     {{1, M}, {2, M + 8}},
     -1,
     {},
     {{M, {0x10, 0x00, 0x00, 0x08}}, {M + 8, {0x10, 0x00, 0x00, 0x0C}}},
     {},
     3},
    // A Thumb literal load from a halfword address reads from the word-aligned pc.
    {"ThumbLiteralFromAHalfwordAddress",
     true,
     thumb({0x46C0, 0x4801, 0xE002, 0x46C0,
            0xCAFEF00D}),  // nop; ldr r0, [pc, #4] (at +2: +8); b +12; nop; the word
     {},
     -1,
     {{0, 0xCAFEF00D}},
     {},
     {},
     4},
    // Thumb high-register ADD and MOV into pc stay in Thumb state and drop
    // bit 0 of the result.
    {"ThumbAddPcOddStaysInThumb",
     true,
     thumb(
         {0x2003, 0x4487, 0x46C0, 0x46C0, 0x2105}),  // movs r0, #3; add pc, r0 (to +8); movs r1, #5
     {},
     -1,
     {{0, 3}, {1, 5}},
     {},
     {},
     4},
    {"ThumbMovPcOddStaysInThumb",
     true,
     thumb({0x468F, 0x46C0, 0x46C0, 0x2105}),  // mov pc, r1 (+7: to +6); movs r1, #5
     {{1, kDiffCode + 7}},
     -1,
     {{1, 5}},
     {},
     {},
     3},
    // Encodings of later architectures in spaces ARMv5TE leaves undefined.
    undefined("Smc", false, arm({0xE1600070})),
    undefined("Rfe", false, arm({0xF8900A00})),
    undefined("Srs", false, arm({0xF96D0513})),
    undefined("Mcrr2", false, arm({0xFC410000})),
    undefined("ThumbUndefinedBranchCondition", true, thumb({0xDE7F})),
    // UNPREDICTABLE register and operand choices (armv5te_unpredictable.h)
    // are undefined on both cores.
    refused("LdrdOddRegister", false, arm({0xE1C210D0}), {{2, M}}),
    refused("StrdOddRegister", false, arm({0xE1C210F0}), {{2, M}}),
    refused("LdrdIntoLrAndPc", false, arm({0xE1C2E0D0}), {{2, M}}),
    refused("LdmWritebackBaseInList", false, arm({0xE8B10003}), {{1, M}}),
    refused("StmWritebackBaseNotLowest", false, arm({0xE8A20006}), {{2, M}}),
    refused("LdrWritebackIntoTheBase", false, arm({0xE5B11004}), {{1, M}}),
    refused("LdrPostIndexedIntoTheBase", false, arm({0xE4911004}), {{1, M}}),
    refused("StrWritebackOfTheBase", false, arm({0xE5A11004}), {{1, M}}),
    refused("StrPostIndexedOfTheBase", false, arm({0xE4811004}), {{1, M}}),
    refused("LdrhWritebackIntoTheBase", false, arm({0xE1F110B2}), {{1, M}}),
    refused("LdrWritebackOfPc", false, arm({0xE5BF0004}), {}),
    refused("SwpBaseIsRd", false, arm({0xE1011092}), {{1, M}}),
    refused("LdmEmptyList", false, arm({0xE8910000}), {{1, M}}),
    refused("UmullSameHalves", false, arm({0xE0811392}), {}),
    refused("MulRdIsRm", false, arm({0xE0000190}), {{0, 3}, {1, 5}}),
    refused("BlxPc", false, arm({0xE12FFF3F}), {}),
    refused("RegisterShiftOfPc", false, arm({0xE08F0211}), {}),
    refused("ClzOfPc", false, arm({0xE16F0F1F}), {}),
    refused("QaddOfPc", false, arm({0xE10F0051}), {}),
    // BXJ: the ARM926's Jazelle is not modelled (decided: undefined).
    refused("Bxj", false, arm({0xE12FFF21}), {{1, kDiffCode + 4}}),
    refused("ThumbStmiaBaseNotLowest", true, thumb({0xC206}), {{2, M}}),
    refused("ThumbAddTwoLowRegisters", true, thumb({0x4408}), {}),
    refused("ThumbMovTwoLowRegisters", true, thumb({0x4608}), {}),
    refused("ThumbCmpTwoLowRegisters", true, thumb({0x4508}), {}),
    refused("ThumbCmpPc", true, thumb({0x45F8}), {}),
    refused("ThumbMulRdIsRm", true, thumb({0x4340}), {{0, 3}}),
    refused("ThumbBxLowBitsSet", true, thumb({0x4709}), {{1, kDiffCode + 5}}),
    refused("ThumbBlxPc", true, thumb({0x47F8}), {}),
    refused("ThumbLdmiaEmptyList", true, thumb({0xC900}), {{1, M}}),
    refused("ThumbPopEmptyList", true, thumb({0xBC00}),
            {}),  // The pc as an operand reads as the instruction's address + 8 in ARM state.
    {.name = "ArmPcReadsAsItsAddressPlus8",
     .thumb = false,
     .code = arm({0xE28F0000, 0xE1A0100F,
                  0xE08F208F}),  // add r0, pc, #0; mov r1, pc; add r2, pc, pc, lsl #1
     .want_regs = {{0, kDiffCode + 8}, {1, kDiffCode + 12}, {2, 3 * (kDiffCode + 16)}},
     .want_instructions = 4},
    // Loads based on pc read the code: every size, immediate and register offsets.
    {.name = "ArmLiteralLoads",
     .thumb = false,
     .code = arm({0xE51F0004, 0xE55F3001, 0xE15F40B2, 0xE15F50D4, 0xE79F6001,
                  0xE14F80DC}),  // ldr r0, [pc, #-4]; ldrb r3, [pc, #-1]; ldrh r4, [pc, #-2];
                                 // ldrsb r5, [pc, #-4]; ldr r6, [pc, r1]; ldrd r8, [pc, #-12]
     .regs = {{1, 0xFFFFFFF8}},
     .want_regs = {{0, 0xE55F3001},
                   {3, 0xB2},
                   {4, 0x50D4},
                   {5, 0xFFFFFFE7},
                   {6, 0xE79F6001},
                   {8, 0xE79F6001},
                   {9, 0xE14F80DC}},
     .want_instructions = 7},
    {.name = "StmOfPcAmongOthers",
     .thumb = false,
     .code = arm({0xE92D8001}),  // push {r0, pc}
     .regs = {{0, 0xA0}},
     .want_regs = {{13, M + 0x7F8}},
     .want_bytes = {{M + 0x7F8, {0x00, 0x00, 0x00, 0xA0, 0x10, 0x00, 0x00, 0x08}}},
     .want_instructions = 2},
    refused("RegisterShiftIntoPc", false, arm({0xE1A0F211}), {}),    // mov pc, r1, lsl r2
    refused("RegisterShiftOfPcAsRm", false, arm({0xE1A0021F}), {}),  // mov r0, pc, lsl r2
    refused("ShiftByPc", false, arm({0xE1A00F11}), {}),              // mov r0, r1, lsl pc
    refused("LdrPostIndexedOffPc", false, arm({0xE49F0004}), {}),    // ldr r0, [pc], #4
    refused("StrbOfPc", false, arm({0xE5C1F000}), {{1, M}}),
    refused("LdrhIntoPc", false, arm({0xE1D1F0B0}), {{1, M}}),
    // A load of pc interworks on bit 0; in ARM state bit 1 set is taken as
    // the word (UNPREDICTABLE), an unaligned LDR loads the rotated word.
    {.name = "LdrPcWithBit1RunsTheWord",
     .thumb = false,
     .code = arm({0xE5812000, 0xE591F000, 0xE3A00005,
                  0xE3A00001}),  // str r2, [r1]; ldr pc, [r1]; (mov r0, #5); mov r0, #1
     .regs = {{1, M}, {2, kDiffCode + 14}},
     .want_regs = {{0, 1}},
     .want_bytes = {{M, {0x10, 0x00, 0x00, 0x0E}}},
     .want_instructions = 4},
    {.name = "LdmPcWithBit1RunsTheWord",
     .thumb = false,
     .code = arm({0xE5812000, 0xE8918000, 0xE3A00005, 0xE3A00001}),  // ...; ldmia r1, {pc}; ...
     .regs = {{1, M}, {2, kDiffCode + 14}},
     .want_regs = {{0, 1}},
     .want_bytes = {{M, {0x10, 0x00, 0x00, 0x0E}}},
     .want_instructions = 4},
    {.name = "LdrPcUnalignedLoadsTheRotatedWord",
     .thumb = false,
     .code = arm({0xE5812000, 0xE591F001, 0xE3A00005,
                  0xE3A00001}),  // str r2, [r1]; ldr pc, [r1, #1] (0x1000000C); ...
     .regs = {{1, M}, {2, 0x00000C10}},
     .want_regs = {{0, 1}},
     .want_bytes = {{M, {0x00, 0x00, 0x0C, 0x10}}},
     .want_instructions = 4,
     .unaligned = true},
    {.name = "ThumbPopPcOddStaysInThumb",
     .thumb = true,
     .code = thumb({0xB402, 0xBD00, 0x2005, 0x46C0,
                    0x2001}),  // push {r1}; pop {pc} (+9); (movs r0, #5); +8: movs r0, #1
     .regs = {{1, kDiffCode + 9}},
     .want_regs = {{0, 1}},
     .want_bytes = {{M + 0x7FC, {0x10, 0x00, 0x00, 0x09}}},
     .want_instructions = 4},
    {.name = "BxToArmWithBit1RunsTheWord",
     .thumb = false,
     .code = arm({0xE12FFF11, 0xE3A00005, 0xE3A00001}),  // bx r1 (+10); (mov r0, #5); mov r0, #1
     .regs = {{1, kDiffCode + 10}},
     .want_regs = {{0, 1}},
     .want_instructions = 3},
    {.name = "BlxToArmWithBit1RunsTheWord",
     .thumb = false,
     .code = arm({0xE12FFF31, 0xE3A00005, 0xE3A00001}),  // blx r1 (+10); ...
     .regs = {{1, kDiffCode + 10}},
     .want_regs = {{0, 1}, {14, kDiffCode + 4}},
     .want_instructions = 3},
    {.name = "ThumbBxPcAtAHalfwordAddress",
     .thumb = true,
     .code = thumb({0x46C0, 0x4778, 0xE3A00001,
                    kArmUndefined}),  // nop; bx pc (+6: the word at +4); mov r0, #1
     .undefined_at = 8,
     .want_regs = {{0, 1}},
     .want_cpsr = kUser,
     .want_instructions = 4},
    // BLX takes its target from Rm before it writes lr, so `blx lr` goes to
    // the old lr.
    {.name = "BlxLrGoesToTheOldLr",
     .thumb = false,
     .code = arm({0xE12FFF3E, 0xE3A00005, 0x2001DE00}),  // blx lr (+9); (mov r0, #5); movs r0, #1
     .regs = {{14, kDiffCode + 9}},
     .undefined_at = 10,
     .want_regs = {{0, 1}, {14, kDiffCode + 4}},
     .want_cpsr = kUser | kThumb,
     .want_instructions = 3},
    {.name = "ThumbBlxLrGoesToTheOldLr",
     .thumb = true,
     .code = thumb({0x47F0, 0x46C0, 0xE3A00001, kArmUndefined}),  // blx lr (+4); nop; mov r0, #1
     .regs = {{14, kDiffCode + 4}},
     .undefined_at = 8,
     .want_regs = {{0, 1}, {14, kDiffCode + 3}},
     .want_cpsr = kUser,
     .want_instructions = 3},
    {.name = "ConditionalLdrPc",
     .thumb = false,
     .code = arm({0xE5812000, 0xE3B00000, 0x1591F000, 0x0591F000,
                  0x2001DE00}),  // str r2, [r1]; movs r0, #0; ldrne pc, [r1]; ldreq pc, [r1]
     .regs = {{1, M}, {2, kDiffCode + 17}},
     .undefined_at = 18,
     .want_regs = {{0, 1}},
     .want_bytes = {{M, {0x10, 0x00, 0x00, 0x11}}},
     .want_cpsr = kUser | kThumb,
     .want_instructions = 6},
    {.name = "AddPcJumpTable",
     .thumb = false,
     .code = arm({0xE08FF100, 0xE3A01005, 0xE3A01006,
                  0xE3A01007}),  // add pc, pc, r0, lsl #2 (+12); mov r1, #5/#6/#7
     .regs = {{0, 1}},
     .want_regs = {{1, 7}},
     .want_instructions = 3},
    {.name = "SwpbLanes",
     .thumb = false,
     .code = arm({0xE1420091, 0xE1443091}),  // swpb r0, r1, [r2]; swpb r3, r1, [r4]
     .regs = {{1, 0xFFFFFFAB}, {2, M + 1}, {4, M + 6}},
     .want_regs = {{0, 0x22}, {3, 0x77}},
     .want_bytes = {{M + 1, {0xAB}}, {M + 6, {0xAB}}},
     .want_instructions = 3},
    // The User-mode transfers are the ordinary post-indexed ones.
    {.name = "UserModeTransfers",
     .thumb = false,
     .code = arm({0xE4B10004, 0xE4F13001, 0xE4E64004, 0xE4265004,
                  0xE6B87002}),  // ldrt r0, [r1], #4; ldrbt r3, [r1], #1; strbt r4, [r6], #4;
                                 // strt r5, [r6], #-4; ldrt r7, [r8], r2
     .regs = {{1, M}, {2, 4}, {4, 0xABCD12EF}, {5, 0xCAFEBABE}, {6, M + 0x10}, {8, M + 4}},
     .want_regs =
         {{0, 0x11223344}, {1, M + 5}, {3, 0x55}, {6, M + 0x10}, {7, 0x55667788}, {8, M + 8}},
     .want_bytes = {{M + 0x10, {0xEF, 0x00, 0x00, 0x00, 0xCA, 0xFE, 0xBA, 0xBE}}},
     .want_instructions = 6},
    refused("LdmUserBank", false, arm({0xE8D10003}), {{1, M}}),         // ldm r1, {r0, r1}^
    refused("StmUserBank", false, arm({0xE8C10001}), {{1, M}}),         // stm r1, {r0}^
    refused("LdmExceptionReturn", false, arm({0xE8D18001}), {{1, M}}),  // ldm r1, {r0, pc}^
    refused("SubsPcLr", false, arm({0xE25EF004}), {}),
    refused("MsrSpsrRegister", false, arm({0xE168F000}), {}),
    refused("MsrSpsrImmediate", false, arm({0xE36FF20F}), {}),
    refused("TeqWithRdPc", false, arm({0xE131F002}), {}),
    // MSR in User mode writes the flags field only, whatever the mask and
    // operand; bits 26-24 read as zero.
    {.name = "MsrFieldMasksInUserMode",
     .thumb = false,
     .code =
         arm({0xE328F4FF, 0xE10F0000, 0xE324F8FF, 0xE322FCFF, 0xE126F001, 0xE10F3000, 0xE12FF002,
              0xE10F4000, 0xE129F005}),  // msr cpsr_f, #0xFF000000; mrs r0; msr cpsr_s, #0xFF0000;
                                         // msr cpsr_x, #0xFF00; msr cpsr_sx, r1; mrs r3;
                                         // msr cpsr_fsxc, r2 (C, T); mrs r4; msr cpsr_fc, r5
     .regs = {{1, 0xFFFFFFFF}, {2, 0x20000020}, {5, 0x400000D3}},
     .want_regs = {{0, 0xF8000010}, {3, 0xF8000010}, {4, 0x20000010}},
     .want_cpsr = 0x40000010,
     .want_instructions = 10},
    // BE-32 lanes: the byte at address A is bits 31-24 of the word when A %
    // 4 = 0; a halfword at A % 4 = 0 is the word's high half.
    {.name = "ByteAndHalfwordLoadLanes",
     .thumb = false,
     .code = arm({0xE5D10000, 0xE5D12001, 0xE5D13002, 0xE5D14003, 0xE1D150B0, 0xE1D160B2,
                  0xE1D170D7, 0xE1D180F6}),  // ldrb at +0..+3; ldrh +0, +2; ldrsb +7; ldrsh +6
     .regs = {{1, M}},
     .want_regs = {{0, 0x11},
                   {2, 0x22},
                   {3, 0x33},
                   {4, 0x44},
                   {5, 0x1122},
                   {6, 0x3344},
                   {7, 0xFFFFFF88},
                   {8, 0x7788}},
     .want_instructions = 9},
    {.name = "ByteAndHalfwordStoreLanes",
     .thumb = false,
     .code = arm({0xE5C12003, 0xE5C13002, 0xE5C14001, 0xE5C15000, 0xE1C160B4, 0xE1C170B6,
                  0xE5918000, 0xE5919004, 0xE1D1A0F4,
                  0xE1D1B0D1}),  // strb r2-r5 at +3..+0; strh r6, r7 at +4, +6; ldr r8, r9;
                                 // ldrsh r10, [r1, #4]; ldrsb r11, [r1, #1]
     .regs = {{1, M + 0x10},
              {2, 0xFFFFFF12},
              {3, 0xFFFFFF34},
              {4, 0x56},
              {5, 0x12345678},
              {6, 0xFFFFCAFE},
              {7, 0x0000BEEF}},
     .want_regs = {{8, 0x78563412}, {9, 0xCAFEBEEF}, {10, 0xFFFFCAFE}, {11, 0x56}},
     .want_bytes = {{M + 0x10, {0x78, 0x56, 0x34, 0x12, 0xCA, 0xFE, 0xBE, 0xEF}}},
     .want_instructions = 11},
    {.name = "ThumbByteAndHalfwordLanes",
     .thumb = true,
     .code = thumb({0x7808, 0x784A, 0x788B, 0x78CC, 0x884D, 0x578E, 0x53CE, 0x5FCF, 0x72C8,
                    0x818D}),  // ldrb r0/r2/r3/r4 at +0..+3; ldrh r5, [r1, #2];
                               // ldrsb r6, [r1, r6]; strh r6, [r1, r7]; ldrsh r7, [r1, r7];
                               // strb r0, [r1, #11]; strh r5, [r1, #12]
     .regs = {{1, M}, {6, 7}, {7, 8}},
     .want_regs = {{0, 0x11},
                   {2, 0x22},
                   {3, 0x33},
                   {4, 0x44},
                   {5, 0x3344},
                   {6, 0xFFFFFF88},
                   {7, 0xFFFFFF88}},
     .want_bytes = {{M + 8, {0xFF, 0x88, 0x00, 0x11, 0x33, 0x44}}},
     .want_instructions = 11},
    // The word-only window takes whole words (an unaligned STR's is the
    // word below), loads of any size, and refuses byte and halfword stores
    // (a SWPB's too), reported at the byte or halfword reached.
    {.name = "WindowTakesWholeWords",
     .thumb = false,
     .code = arm({0xE5810002, 0xE5D12001, 0xE1D130B2, 0xE5914000, 0xE1015092,
                  0xE5916000}),  // str r0, [r1, #2]; ldrb r2, [r1, #1]; ldrh r3, [r1, #2];
                                 // ldr r4, [r1]; swp r5, r2, [r1]; ldr r6, [r1]
     .regs = {{0, 0xA1B2C3D4}, {1, kWindow}},
     .want_regs = {{2, 0xB2}, {3, 0xC3D4}, {4, 0xA1B2C3D4}, {5, 0xA1B2C3D4}, {6, 0xB2}},
     .want_instructions = 7,
     .unaligned = true},
    {.name = "WindowTakesDoublewordsAndMultiples",
     .thumb = false,
     .code = arm({0xE1C160F8, 0xE88100C0, 0xE891000C,
                  0xE1C140D8}),  // strd r6, [r1, #8]; stmia r1, {r6, r7}; ldmia r1, {r2, r3};
                                 // ldrd r4, [r1, #8]
     .regs = {{1, kWindow}, {6, 1}, {7, 2}},
     .want_regs = {{2, 1}, {3, 2}, {4, 1}, {5, 2}},
     .want_instructions = 5},
    {.name = "WindowRefusesAByteStore",
     .thumb = false,
     .code = arm({0xE5C10000}),  // strb r0, [r1]
     .regs = {{1, kWindow}},
     .want_instructions = 1,
     .data_fault = std::pair{kWindow, FaultKind::kWindowStore}},
    {.name = "WindowRefusesAnOddHalfwordAtItsHalfword",
     .thumb = false,
     .code = arm({0xE1C100B3}),  // strh r0, [r1, #3]
     .regs = {{1, kWindow}},
     .want_instructions = 1,
     .unaligned = true,
     .data_fault = std::pair{kWindow + 2, FaultKind::kWindowStore}},
    {.name = "ThumbWindowRefusesAByteStore",
     .thumb = true,
     .code = thumb({0x2001, 0x700B}),  // movs r0, #1; strb r3, [r1]
     .regs = {{1, kWindow + 3}},
     .want_instructions = 2,
     .data_fault = std::pair{kWindow + 3, FaultKind::kWindowStore}},
    {.name = "WindowRefusesASwpb",
     .thumb = false,
     .code = arm({0xE1410092}),  // swpb r0, r2, [r1]
     .regs = {{1, kWindow}},
     .want_instructions = 1,
     .data_fault = std::pair{kWindow, FaultKind::kWindowStore}},
    // SWP reads, then writes: over code it faults on the write, where
    // nothing is mapped on the read.
    {.name = "SwpOverCodeFaultsOnTheWrite",
     .thumb = false,
     .code = arm({0xE1020091}),  // swp r0, r1, [r2]
     .regs = {{2, kDiffCode + 0x100}},
     .want_instructions = 1,
     .data_fault = std::pair{kDiffCode + 0x100, FaultKind::kReadOnlyWrite}},
    {.name = "SwpFromNothingFaultsOnTheRead",
     .thumb = false,
     .code = arm({0xE1420091}),  // swpb r0, r1, [r2]
     .regs = {{2, 0x20000003}},
     .want_instructions = 1,
     .data_fault = std::pair{0x20000003, FaultKind::kUnmappedRead}},
    // M is a page boundary: multiple transfers and an unaligned load across it.
    {.name = "MultipleAcrossAPageBoundary",
     .thumb = false,
     .code = arm({0xE921001D, 0xE89101E0}),  // stmdb r1!, {r0, r2, r3, r4}; ldmia r1, {r5-r8}
     .regs = {{0, 0xA1A2A3A4}, {1, M + 8}, {2, 0xB1B2B3B4}, {3, 0xC1C2C3C4}, {4, 0xD1D2D3D4}},
     .want_regs = {{1, M - 8}, {5, 0xA1A2A3A4}, {6, 0xB1B2B3B4}, {7, 0xC1C2C3C4}, {8, 0xD1D2D3D4}},
     .want_bytes = {{M - 8,
                     {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1,
                      0xD2, 0xD3, 0xD4}}},
     .want_instructions = 3},
    {.name = "ThumbPushAcrossAPageBoundary",
     .thumb = true,
     .code = thumb({0xB40F, 0xBCF0}),  // push {r0-r3}; pop {r4-r7}
     .regs = {{0, 0xA1A2A3A4}, {1, 0xB1B2B3B4}, {2, 0xC1C2C3C4}, {3, 0xD1D2D3D4}, {13, M + 8}},
     .want_regs = {{4, 0xA1A2A3A4}, {5, 0xB1B2B3B4}, {6, 0xC1C2C3C4}, {7, 0xD1D2D3D4}},
     .want_bytes = {{M - 8,
                     {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1,
                      0xD2, 0xD3, 0xD4}}},
     .want_instructions = 3},
    {.name = "UnalignedLdrJustBelowAPageBoundary",
     .thumb = false,
     .code = arm({0xE5812000, 0xE5910003}),  // str r2, [r1]; ldr r0, [r1, #3]: the word below M
     .regs = {{1, M - 4}, {2, 0xB1B2B3B4}},
     .want_regs = {{0, 0xB2B3B4B1}},
     .want_bytes = {{M - 4, {0xB1, 0xB2, 0xB3, 0xB4}}},
     .want_instructions = 3,
     .unaligned = true},
    // A multiple transfer running off mapped memory: the words before the
    // refused one are stored, none after it.
    {.name = "StmiaOffTheTopStoresTheWordsBefore",
     .thumb = false,
     .code = arm({0xE8810005}),  // stmia r1, {r0, r2}
     .regs = {{0, 0xA1A2A3A4}, {1, kScratchEnd - 4}, {2, 0xB1B2B3B4}},
     .want_bytes = {{kScratchEnd - 4, {0xA1, 0xA2, 0xA3, 0xA4}}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratchEnd, FaultKind::kUnmappedWrite}},
    {.name = "StmdaOffTheTopStoresTheWordsBefore",
     .thumb = false,
     .code = arm({0xE8010005}),  // stmda r1, {r0, r2}: r0 at r1 - 4, r2 at r1
     .regs = {{0, 0xA1A2A3A4}, {1, kScratchEnd}, {2, 0xB1B2B3B4}},
     .want_bytes = {{kScratchEnd - 4, {0xA1, 0xA2, 0xA3, 0xA4}}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratchEnd, FaultKind::kUnmappedWrite}},
    {.name = "StmdbOffTheBottomStoresNothing",
     .thumb = false,
     .code = arm({0xE9210005}),  // stmdb r1!, {r0, r2}: r0 at r1 - 8
     .regs = {{0, 0xA1A2A3A4}, {1, kScratch.base + 4}, {2, 0xB1B2B3B4}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratch.base - 4, FaultKind::kUnmappedWrite}},
    {.name = "LdmdbOffTheBottom",
     .thumb = false,
     .code = arm({0xE9310005}),  // ldmdb r1!, {r0, r2}
     .regs = {{1, kScratch.base + 4}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratch.base - 4, FaultKind::kUnmappedRead}},
    {.name = "ThumbPushOffTheBottomStoresNothing",
     .thumb = true,
     .code = thumb({0xB403}),  // push {r0, r1}
     .regs = {{0, 0xA1A2A3A4}, {1, 0xB1B2B3B4}, {13, kScratch.base + 4}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratch.base - 4, FaultKind::kUnmappedWrite}},
    {.name = "ThumbStmiaOffTheTopStoresTheWordsBefore",
     .thumb = true,
     .code = thumb({0xC203}),  // stmia r2!, {r0, r1}
     .regs = {{0, 0xA1A2A3A4}, {1, 0xB1B2B3B4}, {2, kScratchEnd - 4}},
     .want_bytes = {{kScratchEnd - 4, {0xA1, 0xA2, 0xA3, 0xA4}}},
     .want_instructions = 1,
     .data_fault = std::pair{kScratchEnd, FaultKind::kUnmappedWrite}},
    // Stores over code, seen by the next fetch: by every store kind, into
    // the next instruction or the one after, and earlier in a running loop.
    {.name = "StrOverTheNextInstruction",
     .thumb = false,
     .code = arm({0xE50F1004, 0xE3A00002}),  // str r1, [pc, #-4]; mov r0, #2 (-> mov r0, #3)
     .regs = {{1, 0xE3A00003}},
     .want_regs = {{0, 3}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "StrbOverTheNextInstruction",
     .thumb = false,
     .code = arm({0xE54F1001, 0xE3A00002}),  // strb r1, [pc, #-1]: its immediate
     .regs = {{1, 7}},
     .want_regs = {{0, 7}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "StrhOverTheNextInstruction",
     .thumb = false,
     .code = arm({0xE14F10B2, 0xE3A00002}),  // strh r1, [pc, #-2]: its low half
     .regs = {{1, 9}},
     .want_regs = {{0, 9}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "StmOverTheNextInstructions",
     .thumb = false,
     .code = arm({0xE8820018, 0xE3A00002, 0xE3A01002}),  // stmia r2, {r3, r4}
     .regs = {{2, kDiffCode + 4}, {3, 0xE3A00004}, {4, 0xE3A01005}},
     .want_regs = {{0, 4}, {1, 5}},
     .want_instructions = 4,
     .writable_code = true},
    {.name = "SwpOverTheNextInstruction",
     .thumb = false,
     .code = arm({0xE1023091, 0xE3A00002}),  // swp r3, r1, [r2]
     .regs = {{1, 0xE3A00006}, {2, kDiffCode + 4}},
     .want_regs = {{0, 6}, {3, 0xE3A00002}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "StrdOverTheInstructionsAfterTheNext",
     .thumb = false,
     .code = arm({0xE1C240F0, 0xE3A06001, 0xE3A00002, 0xE3A01002}),  // strd r4, [r2]
     .regs = {{2, kDiffCode + 8}, {4, 0xE3A00004}, {5, 0xE3A01005}},
     .want_regs = {{0, 4}, {1, 5}, {6, 1}},
     .want_instructions = 5,
     .writable_code = true},
    {.name = "StoreOverAnEarlierInstructionOfARunningLoop",
     .thumb = false,
     .code = arm({0xE3A00000, 0xE0822000, 0xE5831000, 0xE2544001,
                  0x1AFFFFFA}),  // mov r0, #0 (-> #5); add r2, r2, r0; str r1, [r3];
                                 // subs r4, r4, #1; bne to the start
     .regs = {{1, 0xE3A00005}, {3, kDiffCode}, {4, 2}},
     .want_regs = {{0, 5}, {2, 5}, {4, 0}},
     .want_cpsr = 0x60000010,
     .want_instructions = 11,
     .writable_code = true},
    {.name = "LiteralLoadAfterAStoreOverIt",
     .thumb = false,
     .code = arm({0xE58F1004, 0xE59F0000, 0xEA000000,
                  0x00000000}),  // str r1, [pc, #4]; ldr r0, [pc, #0]; b +16; the word
     .regs = {{1, 0xDEADBEEF}},
     .want_regs = {{0, 0xDEADBEEF}},
     .want_instructions = 4,
     .writable_code = true},
    {.name = "ThumbStrOverTheInstructionsAfterTheNext",
     .thumb = true,
     .code = thumb({0x6011, 0x46C0, 0x2002, 0x2102}),  // str r1, [r2]; nop; movs r0/r1, #2
     .regs = {{1, 0x20052106}, {2, kDiffCode + 4}},
     .want_regs = {{0, 5}, {1, 6}},
     .want_instructions = 5,
     .writable_code = true},
    {.name = "ThumbStrhOverTheNextInstruction",
     .thumb = true,
     .code = thumb({0x8011, 0x2002}),  // strh r1, [r2]; movs r0, #2 (-> #7)
     .regs = {{1, 0x2007}, {2, kDiffCode + 2}},
     .want_regs = {{0, 7}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "ThumbStrbOverTheNextInstruction",
     .thumb = true,
     .code = thumb({0x7011, 0x2002}),  // strb r1, [r2]: its immediate
     .regs = {{1, 9}, {2, kDiffCode + 3}},
     .want_regs = {{0, 9}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "ThumbPushOverTheCode",
     .thumb = true,
     .code = thumb({0xB402, 0x46C0, 0x2002, 0x2102}),  // push {r1}; nop; movs r0/r1, #2
     .regs = {{1, 0x20052106}, {13, kDiffCode + 8}},
     .want_regs = {{0, 5}, {1, 6}, {13, kDiffCode + 4}},
     .want_instructions = 5,
     .writable_code = true},
    {.name = "ThumbStmiaOverTheCode",
     .thumb = true,
     .code = thumb({0xC202, 0x46C0, 0x2002, 0x2102}),  // stmia r2!, {r1}; nop; ...
     .regs = {{1, 0x20052106}, {2, kDiffCode + 4}},
     .want_regs = {{0, 5}, {1, 6}, {2, kDiffCode + 8}},
     .want_instructions = 5,
     .writable_code = true},
    {.name = "ThumbLiteralLoadAfterAStoreOverIt",
     .thumb = true,
     .code = thumb({0x6011, 0x4801, 0xE002, 0x46C0,
                    0xCAFEF00D}),  // str r1, [r2]; ldr r0, [pc, #4]; b +12; nop; the word
     .regs = {{1, 0x12345678}, {2, kDiffCode + 8}},
     .want_regs = {{0, 0x12345678}},
     .want_instructions = 4,
     .writable_code = true},
    // A store over its own instruction: that one has run; the next fetch of
    // its address would see the word stored.
    {.name = "StrOverItself",
     .thumb = false,
     .code = arm({0xE50F1008, 0xE3A00001}),  // str r1, [pc, #-8]; mov r0, #1
     .regs = {{1, 0xE3A02009}},              // mov r2, #9
     .want_regs = {{0, 1}},
     .want_instructions = 3,
     .writable_code = true},
    {.name = "ThumbStrOverItself",
     .thumb = true,
     .code = thumb({0x6011, 0x2001}),            // str r1, [r2]; movs r0, #1
     .regs = {{1, 0x23092001}, {2, kDiffCode}},  // movs r3, #9; movs r0, #1
     .want_regs = {{0, 1}},
     .want_instructions = 3,
     .writable_code = true},
    // Kernel-call trap words inside a block stop there when their condition
    // passes and are passed over when it fails.
    {.name = "KernelTrapInsideABlock",
     .thumb = false,
     .code = arm({0xE3A00001, 0xE6000070}),  // mov r0, #1; kernel call 3
     .undefined_at = 4,
     .want_regs = {{0, 1}},
     .want_instructions = 2},
    {.name = "KernelTrapWhoseConditionPasses",
     .thumb = false,
     .code = arm({0xE3B00000, 0x06000070}),  // movs r0, #0; kernel call 3 (EQ)
     .undefined_at = 4,
     .want_cpsr = 0x40000010,
     .want_instructions = 2},
    {.name = "KernelTrapWhoseConditionFails",
     .thumb = false,
     .code = arm({0xE3B00000, 0x16000050, 0xE3A01001}),  // movs r0, #0; (NE) call 2; mov r1, #1
     .want_regs = {{1, 1}},
     .want_cpsr = 0x40000010,
     .want_instructions = 4},
    {.name = "SemihostingSvcWhoseConditionPasses",
     .thumb = false,
     .code = arm({0xE3B00000, 0x0F123456}),  // movs r0, #0; svceq #0x123456
     .undefined_at = 8,
     .want_cpsr = 0x40000010,
     .want_instructions = 2,
     .want_stop = CoreStop::kSvc},
};

bool run_known() { return testing::known_put_back("single"); }

class SingleEncoding : public ::testing::TestWithParam<std::tuple<Case, Engine>> {};

TEST_P(SingleEncoding, RunsAsArmv5teDefines) {
  const auto& [c, engine] = GetParam();
  const bool on_dynarmic = engine != Engine::kUnicorn;
  Cores core = on_dynarmic ? Cores::kDynarmic : Cores::kUnicorn;
  if ((c.known_wrong == core || c.known_wrong == Cores::kBoth) && !run_known()) {
    GTEST_SKIP() << "known disagreement: " << c.reason;
  }
  ElfImage empty;
  MemoryLayout layout = testing::block_layout(empty);
  if (c.writable_code) layout.mappings[0].permissions |= kWrite;
  layout.mappings.insert(layout.mappings.begin(), {{kWindow, 0x1000}, kRead | kWrite});
  CoreOptions options;
  options.exact_faults = engine == Engine::kJitExact;
  options.ir_memory = engine == Engine::kJitIrMemory;
  options.fast_memory = engine == Engine::kJitFastMemory;
  CoreRun run;
  auto made = on_dynarmic ? make_dynarmic_core(layout, run.host, options)
                          : make_unicorn_core(layout, run.host, options);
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
  uint32_t stop_pc =
      c.undefined_at < 0 ? b.end_pc() : kDiffCode + static_cast<uint32_t>(c.undefined_at);
  if (c.stop_pc) stop_pc = c.stop_pc;
  if (c.data_fault) {
    // Where the run stops and the registers it leaves are the core's; the
    // access refused, memory and the count (where the core knows it) are
    // the architecture's.
    const auto& [addr, kind] = *c.data_fault;
    if (o.stop.kind != CoreStop::kFault || o.faults.size() != 1 || o.faults[0].addr != addr ||
        o.faults[0].kind != kind) {
      wrong += fmt::format(
          "stop: {} at 0x{:08X}, {} bad accesses (first at 0x{:08X}, kind {}), "
          "want one at 0x{:08X}, kind {}\n",
          testing::stop_name(o.stop.kind), o.stop.pc, o.faults.size(),
          o.faults.empty() ? 0 : o.faults[0].addr,
          o.faults.empty() ? -1 : static_cast<int>(o.faults[0].kind), addr, static_cast<int>(kind));
    }
  } else if (o.stop.kind != c.want_stop || o.stop.pc != stop_pc) {
    wrong += fmt::format("stop: {} at 0x{:08X} {}, want {} at 0x{:08X}\n",
                         testing::stop_name(o.stop.kind), o.stop.pc, o.stop.what,
                         testing::stop_name(c.want_stop), stop_pc);
  }
  std::array<uint32_t, 16> want = b.regs;
  for (const auto& [r, v] : c.want_regs) want[r] = v;
  want[15] = stop_pc;
  for (unsigned r = 0; r < 16 && !c.data_fault; ++r) {
    if (o.regs[r] != want[r]) {
      wrong += fmt::format("r{}: 0x{:08X}, want 0x{:08X}\n", r, o.regs[r], want[r]);
    }
  }
  uint32_t cpsr = c.want_cpsr.value_or(b.cpsr);
  if (!c.data_fault && o.cpsr != cpsr)
    wrong += fmt::format("cpsr: 0x{:08X}, want 0x{:08X}\n", o.cpsr, cpsr);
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
  const bool counted = !c.data_fault || (!o.faults.empty() && o.faults[0].counted);
  if (c.want_instructions && counted && o.instructions != *c.want_instructions) {
    wrong += fmt::format("instructions: {}, want {}\n", o.instructions, *c.want_instructions);
  }
  const bool fetch_fault = c.want_stop == CoreStop::kFault;
  if (fetch_fault && (o.faults.size() != 1 || o.faults[0].addr != stop_pc)) {
    wrong +=
        fmt::format("{} bad accesses, want a fetch fault at 0x{:08X}\n", o.faults.size(), stop_pc);
  } else if (!fetch_fault && !c.data_fault && !o.faults.empty()) {
    wrong += fmt::format("a bad access at 0x{:08X}\n", o.faults[0].addr);
  }
  EXPECT_EQ(wrong, "");
}

// Every case on every engine, except the unaligned ones on --fast-memory,
// which makes unaligned accesses as the host does by design (it is the
// documented inexact mode), so they are not asked of it.
std::vector<std::tuple<Case, Engine>> engine_cases() {
  std::vector<std::tuple<Case, Engine>> all;
  for (const Case& c : kCases) {
    for (Engine e : {Engine::kUnicorn, Engine::kJit, Engine::kJitExact, Engine::kJitIrMemory,
                     Engine::kJitFastMemory}) {
      if (!(c.unaligned && e == Engine::kJitFastMemory)) all.emplace_back(c, e);
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cores, SingleEncoding, ::testing::ValuesIn(engine_cases()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  engine_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tarn::emu
