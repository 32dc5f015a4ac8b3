// What a run that ends on a bad access reports, on both cores and in the
// JIT core's modes: the faulting instruction's pc and diagnosis, the
// instructions counted (the faulting one included), the registers as they
// were before that instruction (where the core stops there), and memory
// without what the rest of the block would have stored. Each image faults
// at another place in its block.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/emu/emulator.h"
#include "sim/emu/jit_fault_site.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::kCodeBase;
using testing::kToThumb;

constexpr uint32_t kStorage = kCodeBase + 0x1000;
constexpr uint32_t kThumbCode = kCodeBase + 8;  // after kToThumb

// ARM code before each case: r1 = an unmapped address, r4 = the storage,
// r5 = 5 (the case's code follows at kCodeBase + 12).
constexpr uint32_t kArmSetUp[] = {0xE3A01202, 0xE3A04201, 0xE3844A01};
constexpr uint32_t kArmCode = kCodeBase + 12;
// Thumb code after kToThumb: r1 = 0x20000000, r4 = the storage (from the
// literal after the case's code, at kLiteral).
// movs r1, #1; lsls r1, r1, #29; ldr r4, [pc, #...] is in each case.

struct Case {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t pc;            // the faulting instruction
  uint64_t instructions;  // counted to it, it included
  const char* site;       // the diagnosis's end
  // The JIT's fast mode counts to the faulting instruction where it can
  // tell where it stopped: in or right after the faulting block, with no
  // other block run since. Otherwise it counts to where it stopped.
  bool fast_count = true;
  // dynarmic's exact mode shows the registers before the instruction.
  bool exact_registers = true;
  // The JIT's transfers in IR serve an unaligned address far above the
  // mapped memory from mapped memory (jit_word_access.h): a known hole of
  // that path, which is why it is not the default.
  bool ir_memory_aliases = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<uint32_t> arm(std::vector<uint32_t> body) {
  std::vector<uint32_t> w(std::begin(kArmSetUp), std::end(kArmSetUp));
  w.insert(w.end(), body.begin(), body.end());
  return w;
}

// Thumb halfwords behind the switch to Thumb state, two to a word.
std::vector<uint32_t> thumb(std::vector<uint16_t> halfwords) {
  std::vector<uint32_t> w(std::begin(kToThumb), std::end(kToThumb));
  halfwords.push_back(0x4770);                            // bx lr
  if (halfwords.size() % 2) halfwords.push_back(0x46C0);  // nop
  for (size_t i = 0; i < halfwords.size(); i += 2) {
    w.push_back(static_cast<uint32_t>(halfwords[i]) << 16 | halfwords[i + 1]);
  }
  return w;
}

const Case kCases[] = {
    {"LoadFirstInBlock",
     arm({0xE5910000, 0xE3A03003, 0xE5843000}),  // ldr r0, [r1]; mov r3, #3; str r3, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadMidBlock", arm({0xE3A02001, 0xE3A03002, 0xE5910000, 0xE3A03003, 0xE5843000, 0xE3A02007}),
     // mov r2, #1; mov r3, #2; ldr r0, [r1]; mov r3, #3; str r3, [r4]; mov r2, #7
     kArmCode + 8, 6,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000014: ldr r0, [r1]"},
    {"LoadAfterATakenBranch",
     arm({0xE3A02005, 0xE2522001, 0x1AFFFFFD, 0xEA000000, 0xE3A03009, 0xE5910004, 0xE5843000}),
     // mov r2, #5; loop: subs r2, r2, #1; bne loop; b over; mov r3, #9; over: ldr r0, [r1, #4];
     // str r3, [r4]
     kArmCode + 20, 3 + 1 + 10 + 1 + 1,
     "read of 4 bytes from unmapped address 0x20000004 at pc=0x10000020: ldr r0, [r1, #4]"},
    {"LoadInALoop", arm({0xE3A02003, 0xE5910000, 0xE2522001, 0x1AFFFFFC, 0xE5842000}),
     // mov r2, #3; loop: ldr r0, [r1]; subs r2, r2, #1; bne loop; str r2, [r4]
     kArmCode + 4, 5,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000010: ldr r0, [r1]"},
    {"LoadInALoopAfterItsFirstRound",
     arm({0xE3A02003, 0xE3A01000, 0xE5910000, 0xE3A01202, 0xE2522001, 0x1AFFFFFB, 0xE5842000}),
     // mov r2, #3; mov r1, #0; loop: ldr r0, [r1]; mov r1, #0x20000000; subs r2, r2, #1;
     // bne loop; str r2, [r4]
     kArmCode + 8, 3 + 2 + 4 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000014: ldr r0, [r1]"},
    {"LoadInALoopWithAConditionalMove",
     arm({0xE3A02003, 0xE1A01004, 0xE5910000, 0xE3A01202, 0xE2522001, 0x13A03007, 0x1AFFFFFA,
          0xE5842000}),
     // mov r2, #3; mov r1, r4; loop: ldr r0, [r1]; mov r1, #0x20000000; subs r2, r2, #1;
     // movne r3, #7; bne loop; str r2, [r4]
     kArmCode + 8, 3 + 2 + 5 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000014: ldr r0, [r1]"},
    {"LoadInALoopWithACompareInAConditionalBlock",
     arm({0xE3A02003, 0xE1A01004, 0xE5910000, 0xE3A01202, 0xE2522001, 0x13A03007, 0xE3520000,
          0x13A05002, 0x1AFFFFF8, 0xE5842000}),
     // mov r2, #3; mov r1, r4; loop: ldr r0, [r1]; mov r1, #0x20000000; subs r2, r2, #1;
     // movne r3, #7; cmp r2, #0 (the JIT ends the conditional block after a compare);
     // movne r5, #2; bne loop; str r2, [r4]
     kArmCode + 8, 3 + 2 + 7 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000014: ldr r0, [r1]"},
    {"LoadAfterAConditionalMove", arm({0xE5945000, 0xE3550000, 0x03A03001, 0xE5910000, 0xE5843000}),
     // ldr r5, [r4]; cmp r5, #0; moveq r3, #1; ldr r0, [r1]; str r3, [r4]: the load is in
     // the block the conditional move starts
     kArmCode + 12, 3 + 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000018: ldr r0, [r1]"},
    {"LoadAfterConditionalMovesInALaterRound",
     arm({0xE3A02003, 0xE1A01004, 0xE2522001, 0x03A03001, 0x13A03002, 0xE5910000, 0xE3A01202,
          0xE3520000, 0x1AFFFFF8, 0xE5842000}),
     // mov r2, #3; mov r1, r4; loop: subs r2, r2, #1; moveq r3, #1; movne r3, #2;
     // ldr r0, [r1]; mov r1, #0x20000000; cmp r2, #0; bne loop; str r2, [r4]
     kArmCode + 20, 3 + 2 + 7 + 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000020: ldr r0, [r1]"},
    {"LoadInALoopBranchingToAConditionalMove",
     arm({0xE3A02003, 0xE1A01004, 0xE5910000, 0xE3A01202, 0xE2522001, 0xEA000000, 0xE1A00000,
          0x13A03007, 0x1AFFFFF8, 0xE5842000}),
     // mov r2, #3; mov r1, r4; loop: ldr r0, [r1]; mov r1, #0x20000000; subs r2, r2, #1;
     // b skip; nop; skip: movne r3, #7; bne loop; str r2, [r4]
     kArmCode + 8, 3 + 2 + 6 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000014: ldr r0, [r1]"},
    {"LoadInAFunctionReturningToAConditionalMove",
     arm({0xE3A02003, 0xE1A01004, 0xEB000002, 0x13A03007, 0x1AFFFFFC, 0xE5842000, 0xE5910000,
          0xE3A01202, 0xE2522001, 0xE12FFF1E}),
     // mov r2, #3; mov r1, r4; loop: bl f; movne r3, #7; bne loop; str r2, [r4];
     // f: ldr r0, [r1]; mov r1, #0x20000000; subs r2, r2, #1; bx lr
     kArmCode + 24, 3 + 2 + 7 + 2,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000024: ldr r0, [r1]",
     false},  // the return enters a conditional block the notes miss, after the fault
    {"PollOfAnUnmappedWord", arm({0xE5910000, 0xE3500000, 0x0AFFFFFC}),
     // loop: ldr r0, [r1]; cmp r0, #0; beq loop: the loop reads 0 on after the fault
     kArmCode, 3 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"StoreWithWriteback", arm({0xE3A02002, 0xE5A12004, 0xE3A02003, 0xE5842000}),
     // mov r2, #2; str r2, [r1, #4]!; mov r2, #3; str r2, [r4]
     kArmCode + 4, 5,
     "write of 4 bytes to unmapped address 0x20000004 at pc=0x10000010: str r2, [r1, #4]!", true,
     false},  // the exact mode shows r1 written back already
    {"LoadMultiple", arm({0xE3A02002, 0xE8B1000C, 0xE3A05003, 0xE5845000}),
     // mov r2, #2; ldm r1!, {r2, r3}; mov r5, #3; str r5, [r4]
     kArmCode + 4, 5,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000010: ldm r1!, {r2, r3}"},
    {"StoreIntoCode", arm({0xE3A03003, 0xE50F3008, 0xE3A03004, 0xE5843000}),
     // mov r3, #3; str r3, [pc, #-8]; mov r3, #4; str r3, [r4]
     kArmCode + 4, 5,
     "write of 4 bytes to read-only address 0x10000010 at pc=0x10000010: str r3, [pc, #-8]"},
    {"ThumbLoadMidBlock",
     thumb({0x2101, 0x0749, 0x4C03, 0x2202, 0x6808, 0x2303, 0x6023, 0x46C0, 0x1000, 0x1000}),
     // movs r1, #1; lsls r1, r1, #29; ldr r4, =kStorage; movs r2, #2; ldr r0, [r1];
     // movs r3, #3; str r3, [r4]; nop; .word kStorage
     kThumbCode + 8, 2 + 5,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000010: ldr r0, [r1]"},
    {"ThumbAfterABlPair",
     thumb({0x2101, 0x0749, 0x4C03, 0xF000, 0xF800, 0x600A, 0x2303, 0x6023, 0x1000, 0x1000}),
     // movs r1, #1; lsls r1, r1, #29; ldr r4, =kStorage; bl f; f: str r2, [r1];
     // movs r3, #3; str r3, [r4]; .word kStorage
     kThumbCode + 10, 2 + 3 + 2 + 1,
     "write of 4 bytes to unmapped address 0x20000000 at pc=0x10000012: str r2, [r1]"},
    {"ThumbPopMidBlock",
     thumb({0x2101, 0x0749, 0x4C03, 0x2202, 0x468D, 0xBC0C, 0x2303, 0x6023, 0x1000, 0x1000}),
     // movs r1, #1; lsls r1, r1, #29; ldr r4, =kStorage; movs r2, #2; mov sp, r1;
     // pop {r2, r3}; movs r3, #3; str r3, [r4]; .word kStorage
     kThumbCode + 10, 2 + 6,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000012: pop {r2, r3}"},
    {"ThumbLoadInALoopAfterItsFirstRound",
     thumb({0x4C04, 0x2203, 0x1C21, 0x6808, 0x2101, 0x0749, 0x3A01, 0xD1FA, 0x6022, 0x46C0, 0x1000,
            0x1000}),
     // ldr r4, =kStorage; movs r2, #3; adds r1, r4, #0; loop: ldr r0, [r1]; movs r1, #1;
     // lsls r1, r1, #29; subs r2, #1; bne loop; str r2, [r4]; nop; .word kStorage
     kThumbCode + 6, 2 + 3 + 5 + 1,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000E: ldr r0, [r1]"},
    {"ThumbLoadInACalledFunctionInALaterRound",
     thumb({0x4C05, 0x2202, 0x1C21, 0xF000, 0xF805, 0x2101, 0x0749, 0x3A01, 0xD1F9, 0x6022, 0x6808,
            0x4770, 0x1000, 0x1000}),
     // ldr r4, =kStorage; movs r2, #2; adds r1, r4, #0; loop: bl f; movs r1, #1;
     // lsls r1, r1, #29; subs r2, #1; bne loop; str r2, [r4]; f: ldr r0, [r1]; bx lr;
     // .word kStorage: after the fault the JIT returns and goes round the loop again
     kThumbCode + 20, 2 + 3 + 8 + 3,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000001C: ldr r0, [r1]"},
    {"ThumbPollOfAnUnmappedWord", thumb({0x2101, 0x0749, 0x6808, 0x2800, 0xD0FC}),
     // movs r1, #1; lsls r1, r1, #29; loop: ldr r0, [r1]; cmp r0, #0; beq loop
     kThumbCode + 4, 2 + 3,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadWhoseValueIsNeverUsed", arm({0xE5910000, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; mov r0, #0; str r0, [r4]: the load aborts all the same (the JIT
     // would drop it: dead_load.h)
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"ThumbLoadWhoseValueIsNeverUsed",
     thumb({0x2101, 0x0749, 0x4C03, 0x2202, 0x6808, 0x2000, 0x6020, 0x46C0, 0x1000, 0x1000}),
     // movs r1, #1; lsls r1, r1, #29; ldr r4, =kStorage; movs r2, #2; ldr r0, [r1];
     // movs r0, #0; str r0, [r4]; nop; .word kStorage
     kThumbCode + 8, 2 + 5,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000010: ldr r0, [r1]"},
    {"LoadOverwrittenAfterABranch", arm({0xE5910000, 0xEAFFFFFF, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; b next; next: mov r0, #0; str r0, [r4]: the JIT's block ends at the
     // branch, and the load's write stands there
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterAConditionalMove", arm({0xE5910000, 0x13A02001, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; movne r2, #1; mov r0, #0; str r0, [r4]: a block ends before the
     // conditional move
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"ThumbLoadAfterSixteenAccesses",
     thumb({0x2101, 0x0749, 0x2401, 0x0424, 0x3401, 0x0324, 0x6863, 0x60A3,
            0x6863, 0x60A3, 0x6863, 0x60A3, 0x6863, 0x60A3, 0x6863, 0x60A3,
            0x6863, 0x60A3, 0x6863, 0x60A3, 0x6863, 0x60A3, 0x6808, 0x6020}),
     // movs r1, #1; lsls r1, r1, #29; r4 = kStorage (movs, lsls, adds, lsls); eight times
     // ldr r3, [r4, #4]; str r3, [r4, #8]; then ldr r0, [r1]; str r0, [r4]: the block's
     // seventeenth access, its ninth read, is still named
     kThumbCode + 44, 2 + 23,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x10000034: ldr r0, [r1]"},
    {"ThumbPopWithPcOfARegisterWrittenNext",
     thumb({0x2001, 0x0700, 0x3804, 0x4685, 0xBD08, 0x2300}),
     // movs r0, #1; lsls r0, r0, #28; subs r0, #4; mov sp, r0; pop {r3, pc}; movs r3, #0:
     // the JIT makes the POP's read of r3 (its block ends with it), which aborts
     kThumbCode + 8, 2 + 5,
     "read of 4 bytes from unmapped address 0x0FFFFFFC at pc=0x10000010: pop {r3, pc}"},
    {"LoadOverwrittenAfterALongRun",
     [] {
       std::vector<uint32_t> body{0xE5910000};
       body.insert(body.end(), 300, 0xE3A02001);
       body.insert(body.end(), {0xE3A00000, 0xE5840000});
       return arm(body);
     }(),
     // ldr r0, [r1]; 300 x mov r2, #1; mov r0, #0; str r0, [r4]: the JIT's block holds it all
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterAnMsr", arm({0xE5910000, 0xE128F002, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; msr cpsr_f, r2; mov r0, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterClzAndAHalfwordMultiply",
     arm({0xE5910000, 0xE16F2F13, 0xE1620383, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; clz r2, r3; smulbb r2, r3, r3 (whose bits 15-12, zero, name no
     // register); mov r0, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterAMultiply", arm({0xE5910000, 0xE0020393, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; mul r2, r3, r3; mov r0, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterAHalfwordLoad", arm({0xE5910000, 0xE1D420B0, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; ldrh r2, [r4]; mov r0, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadOverwrittenAfterAStoreMultiple", arm({0xE5910000, 0xE884000C, 0xE3A00000, 0xE5840000}),
     // ldr r0, [r1]; stm r4, {r2, r3}; mov r0, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadFeedingOnlyADeadResult",
     arm({0xE5910000, 0xE2802001, 0xE3A00000, 0xE3A02000, 0xE5840000}),
     // ldr r0, [r1]; add r2, r0, #1; mov r0, #0; mov r2, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"LoadFeedingOnlyDeadFlags", arm({0xE5910000, 0xE3500000, 0xE3A00000, 0xE3520000, 0xE5840000}),
     // ldr r0, [r1]; cmp r0, #0; mov r0, #0; cmp r2, #0; str r0, [r4]
     kArmCode, 4,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"ThumbLoadOverwrittenAfterAPush", thumb({0x2101, 0x0749, 0x6808, 0xB404, 0x2000}),
     // movs r1, #1; lsls r1, r1, #29; ldr r0, [r1]; push {r2}; movs r0, #0
     kThumbCode + 4, 2 + 3,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"ThumbLoadFeedingOnlyADeadMove", thumb({0x2101, 0x0749, 0x6808, 0x4680, 0x2000, 0x4680}),
     // movs r1, #1; lsls r1, r1, #29; ldr r0, [r1]; mov r8, r0; movs r0, #0; mov r8, r0
     kThumbCode + 4, 2 + 3,
     "read of 4 bytes from unmapped address 0x20000000 at pc=0x1000000C: ldr r0, [r1]"},
    {"UnalignedLoadFarAbove", arm({0xE3A0120D, 0xE2811001, 0xE5910000, 0xE5840000}),
     // mov r1, #0xD0000000; add r1, r1, #1; ldr r0, [r1]; str r0, [r4]
     kArmCode + 8, 6,
     "read of 4 bytes from unmapped address 0xD0000001 at pc=0x10000014: ldr r0, [r1]", true, true,
     true},
};

enum class Mode { kUnicorn, kJit, kJitFastMemory, kJitIrMemory, kJitPageTable, kJitExact };
const char* mode_name(Mode m) {
  switch (m) {
    case Mode::kUnicorn:
      return "unicorn";
    case Mode::kJit:
      return "dynarmic";
    case Mode::kJitFastMemory:
      return "dynarmic_fast_memory";
    case Mode::kJitIrMemory:
      return "dynarmic_ir_memory";
    case Mode::kJitPageTable:
      return "dynarmic_page_table";
    case Mode::kJitExact:
      break;
  }
  return "dynarmic_exact";
}

struct Outcome {
  Stop stop{Stop::kEnded};
  std::string diagnosis;
  uint64_t instructions = 0;
  std::array<uint32_t, 17> regs{};
  uint32_t stored = 0;  // the storage's first word

  std::string text() const {
    std::string out =
        fmt::format("stop {} at 0x{:08X}, {} instructions, stored {}\n  {}\n ",
                    static_cast<int>(stop.kind), stop.pc, instructions, stored, diagnosis);
    for (unsigned r = 0; r < 17; ++r) out += fmt::format(" r{}=0x{:X}", r, regs[r]);
    return out;
  }
};

Outcome run(const Case& c, Mode mode) {
  Outcome o;
  ElfBuilder b;
  b.code(kCodeBase, c.words).storage(kStorage, 0x1000).symbol("_start", kCodeBase);
  auto parsed = parse_elf(b.build());
  EXPECT_TRUE(parsed) << parsed.error().message;
  if (!parsed) return o;
  testing::FakePlatform platform;
  EmulatorOptions options;
  options.core = mode == Mode::kUnicorn ? CoreKind::kUnicorn : CoreKind::kDynarmic;
  options.exact_faults = mode == Mode::kJitExact;
  options.fast_memory = mode == Mode::kJitFastMemory;
  options.ir_memory = mode == Mode::kJitIrMemory;
  options.page_table_memory = mode == Mode::kJitPageTable;
  auto made = Emulator::create(*parsed, platform, options);
  EXPECT_TRUE(made) << made.error().message;
  if (!made) return o;
  Emulator& emu = **made;
  o.stop = emu.resume(Resume::kContinue);
  o.diagnosis = platform.diagnosis;
  o.instructions = emu.figures().instructions.value_or(0);
  for (unsigned r = 0; r < 17; ++r) o.regs[r] = emu.reg(r);
  uint8_t word[4];
  if (emu.read_memory(kStorage, word)) o.stored = load_be32(word);
  return o;
}

class FaultState : public ::testing::TestWithParam<std::tuple<Case, Mode>> {};

TEST_P(FaultState, IsThatBeforeTheFaultingInstruction) {
  const auto& [c, mode] = GetParam();
  if (c.ir_memory_aliases && mode == Mode::kJitIrMemory) {
    GTEST_SKIP() << "known hole: transfers in the JIT's IR serve this address from mapped memory";
  }
  Outcome o = run(c, mode);
  Outcome u = mode == Mode::kUnicorn ? o : run(c, Mode::kUnicorn);
  SCOPED_TRACE(fmt::format("{}:\n {}\nunicorn:\n {}", mode_name(mode), o.text(), u.text()));
  EXPECT_EQ(o.stop.kind, Stop::kFault);
  EXPECT_EQ(o.stop.pc, c.pc);
  EXPECT_EQ(o.diagnosis, c.site);
  if (mode == Mode::kUnicorn || mode == Mode::kJitExact || c.fast_count) {
    EXPECT_EQ(o.instructions, c.instructions);
  } else {
    EXPECT_GE(o.instructions, c.instructions);
  }
  EXPECT_EQ(o.stored, 0u);  // no store after the faulting instruction has reached memory
  // The registers are those before the faulting instruction where the JIT
  // stops there; in its fast mode the rest of the block has run.
  if (mode == Mode::kJitExact && c.exact_registers) {
    EXPECT_TRUE(std::equal(o.regs.begin(), o.regs.begin() + 15, u.regs.begin()));
    EXPECT_EQ(o.regs[16], u.regs[16]);
  }
  if (mode != Mode::kUnicorn) {
    EXPECT_EQ(o.regs[15], c.pc);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cores, FaultState,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(Mode::kUnicorn, Mode::kJit, Mode::kJitFastMemory,
                                         Mode::kJitIrMemory, Mode::kJitPageTable, Mode::kJitExact)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + mode_name(std::get<1>(info.param));
    });

// Which instructions the fault notes number, and whether each reads.
TEST(FaultSiteDecode, MemoryAccessesAndTheirDirection) {
  struct Arm {
    uint32_t insn;
    bool accesses, load;
  };
  for (const Arm& c : {
           Arm{0xE5910000, true, true},    // ldr r0, [r1]
           Arm{0xE7C12003, true, false},   // strb r2, [r1, r3]
           Arm{0xE1D100B2, true, true},    // ldrh r0, [r1, #2]
           Arm{0xE1C120D0, true, true},    // ldrd r2, [r1]
           Arm{0xE1C120F0, true, false},   // strd r2, [r1]
           Arm{0xE8BD8010, true, true},    // pop {r4, pc}
           Arm{0xE92D4010, true, false},   // push {r4, lr}
           Arm{0xE1010092, true, true},    // swp r0, r2, [r1]
           Arm{0xE0000291, false, false},  // mul r0, r1, r2
           Arm{0xE6000010, false, false},  // a kernel call's trap word
           Arm{0xF5D1F000, false, false},  // pld [r1]
       }) {
    bool load = !c.load;
    EXPECT_EQ(arm_accesses_memory(c.insn, &load), c.accesses) << std::hex << c.insn;
    if (c.accesses) {
      EXPECT_EQ(load, c.load) << std::hex << c.insn;
    }
  }
  struct Thumb {
    uint16_t insn;
    bool accesses, load;
  };
  for (const Thumb& c : {
           Thumb{0x4801, true, true},    // ldr r0, [pc, #4]
           Thumb{0x5608, true, true},    // ldrsb r0, [r1, r0]
           Thumb{0x5408, true, false},   // strb r0, [r1, r0]
           Thumb{0x8848, true, true},    // ldrh r0, [r1, #2]
           Thumb{0x9001, true, false},   // str r0, [sp, #4]
           Thumb{0xC90C, true, true},    // ldmia r1!, {r2, r3}
           Thumb{0xB510, true, false},   // push {r4, lr}
           Thumb{0xBD10, true, true},    // pop {r4, pc}
           Thumb{0xB081, false, false},  // sub sp, #4
           Thumb{0x4770, false, false},  // bx lr
       }) {
    bool load = !c.load;
    EXPECT_EQ(thumb_accesses_memory(c.insn, &load), c.accesses) << std::hex << c.insn;
    if (c.accesses) {
      EXPECT_EQ(load, c.load) << std::hex << c.insn;
    }
  }
}

TEST(FaultSiteDecode, InstructionsThatWriteThePc) {
  for (uint32_t insn : {0xEA000000u, 0xEB000000u, 0xE12FFF1Eu, 0xE8BD8010u, 0xE59FF000u,
                        0xE1A0F00Eu, 0xFA000000u}) {  // b, bl, bx lr, pop pc, ldr pc, mov pc, blx
    EXPECT_TRUE(arm_writes_pc(insn)) << std::hex << insn;
  }
  for (uint32_t insn : {0xE5910000u, 0xE15F000Eu, 0xE1A0000Eu}) {  // ldr r0; cmp pc, lr; mov r0, lr
    EXPECT_FALSE(arm_writes_pc(insn)) << std::hex << insn;
  }
  for (uint16_t insn : {0xE7FEu, 0xD0FEu, 0x4770u, 0xBD10u, 0xF000u, 0x46F7u, 0x44F7u}) {
    EXPECT_TRUE(thumb_writes_pc(insn)) << std::hex << insn;  // b, beq, bx, pop pc, bl, mov/add pc
  }
  for (uint16_t insn : {0xDF00u, 0x45F7u, 0x46C0u, 0xB510u}) {  // svc, cmp pc, nop, push
    EXPECT_FALSE(thumb_writes_pc(insn)) << std::hex << insn;
  }
}

}  // namespace
}  // namespace tarn::emu
