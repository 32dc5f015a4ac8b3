// Finding the instruction behind an access: effective addresses recomputed
// for each addressing form, the right one of several candidates, and the
// search ending at the block's end.
#include "sim/emu/disassembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_order.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kAt = 0x10000000;

std::vector<uint8_t> be(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> b(4 * words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    store_be32(&b[4 * i], words[i]);
  }
  return b;
}

struct Case {
  const char* name;
  std::vector<uint32_t> code;
  bool thumb;
  uint32_t target;
  unsigned size;
  bool write;
  std::optional<uint32_t> pc;  // nullopt: nothing found
  const char* text;
};

class FindAccess : public ::testing::TestWithParam<Case> {};

TEST_P(FindAccess, Recomputes) {
  const Case& c = GetParam();
  RegisterFile regs{};
  regs[1] = 0x1004;
  regs[2] = 0x2000;
  regs[3] = 0x10;
  regs[5] = 0x3000;
  regs[13] = 0x4000;
  Disassembler d;
  auto site = d.find_access(be(c.code), kAt, c.thumb, c.target, c.size, c.write, regs);
  ASSERT_EQ(site.has_value(), c.pc.has_value());
  if (site) {
    EXPECT_EQ(site->pc, *c.pc);
    EXPECT_EQ(site->text, c.text);
  }
}

const Case kCases[] = {
    {"PostIndexedUsesBase", {0xE4C23003}, false, 0x2000, 1, true, kAt, "strb r3, [r2], #3"},
    {"ShiftedNegativeIndex",
     {0xE7023101},
     false,
     0xFFFFDFF0,
     4,
     true,
     kAt,
     "str r3, [r2, -r1, lsl #2]"},
    {"NegativeImmediate", {0xE14230B2}, false, 0x1FFE, 2, true, kAt, "strh r3, [r2, #-2]"},
    {"PushCoversItsWords", {0xE92D4010}, false, 0x3FFC, 4, true, kAt, "push {r4, lr}"},
    {"PcRelativeLoad", {0xE59F0004}, false, kAt + 12, 4, false, kAt, "ldr r0, [pc, #4]"},
    {"LoadIsNoStore", {0xE59F0004}, false, kAt + 12, 4, true, std::nullopt, ""},
    {"SecondOfTwoCandidates",
     {0xE5C23000, 0xE5C13000},
     false,
     0x1004,
     1,
     true,
     kAt + 4,
     "strb r3, [r1]"},
    // A word store covering the byte is not the byte store that was made.
    {"SizeMustMatch",
     {0xE5813000, 0xE5C13003},
     false,
     0x1007,
     1,
     true,
     kAt + 4,
     "strb r3, [r1, #3]"},
    {"SearchEndsAtBranch", {0xEAFFFFFE, 0xE5C13000}, false, 0x1004, 1, true, std::nullopt, ""},
    {"RegisterIndexedLoad", {0xE7D10002}, false, 0x3004, 1, false, kAt, "ldrb r0, [r1, r2]"},
    {"ThumbStoreMultiple", {0xC58054D1}, true, 0x3000, 4, true, kAt, "stm r5!, {r7}"},
    {"ThumbRegisterIndexed", {0xC58054D1}, true, 0x2010, 1, true, kAt + 2, "strb r1, [r2, r3]"},
    {"ThumbPcRelative", {0x4802BD10}, true, kAt + 12, 4, false, kAt, "ldr r0, [pc, #8]"},
};

INSTANTIATE_TEST_SUITE_P(Forms, FindAccess, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the registers at the access, an earlier instruction whose base has
// changed since can look like the one making it; the order of the access
// in the block, the flags and the constants the code puts in its base
// registers tell them apart.
TEST(FindAccessHint, PassesOverInstructionsThatCannotBeMakingTheAccess) {
  RegisterFile regs{};
  regs[1] = 0x1004;  // as at the second load
  Disassembler d;
  using Hint = Disassembler::AccessHint;
  struct HintCase {
    const char* name;
    std::vector<uint32_t> code;
    unsigned order;
    uint32_t cpsr;
    uint32_t want;
  };
  const HintCase cases[] = {
      // ldmia r1, {r2, r3}; mov r1, #0x1000; add r1, r1, #4; ldr r0, [r1]:
      // the third access cannot be the LDM's first word.
      {"Order", {0xE891000C, 0xE3A01A01, 0xE2811004, 0xE5910000}, 2, 0x10, 12},
      // ldrne r0, [r1] with Z set on flags nothing after it changes, then
      // the same: the first access is the second load's.
      {"FailedCondition", {0x15910000, 0xE3A01A01, 0xE2811004, 0xE5910000}, 0, 0x40000010, 12},
      // mov r1, #0x2000; ldrne r0, [r1]; cmp r0, r0; mov r1, #0x1000;
      // add r1, r1, #4; ldr r0, [r1]: the first load's base was 0x2000.
      {"KnownBase",
       {0xE3A01A02, 0x15910000, 0xE1500000, 0xE3A01A01, 0xE2811004, 0xE5910000},
       0,
       0x10,
       20},
  };
  for (const HintCase& c : cases) {
    auto site =
        d.find_access(be(c.code), kAt, false, 0x1004, 4, false, regs, Hint{c.order, c.cpsr});
    ASSERT_TRUE(site) << c.name;
    EXPECT_EQ(site->pc, kAt + c.want) << c.name;
  }
  // Without a hint the first that fits is taken.
  auto site = d.find_access(be(cases[0].code), kAt, false, 0x1004, 4, false, regs);
  ASSERT_TRUE(site);
  EXPECT_EQ(site->pc, kAt);
}

TEST(Disassembler, TextOfUndecodableWords) {
  Disassembler d;
  EXPECT_EQ(d.text(be({0xE12FFF1E}), kAt, false), "bx lr");
  EXPECT_EQ(d.text(be({0xE6000510}), kAt, false), ".word 0xE6000510");
}

// The core is ARMv5TE: Thumb is Thumb-1, and later encodings are undefined
// there, so they show as data, never as an instruction the core lacks.
TEST(Disassembler, OnlyArmv5teForms) {
  struct Text {
    uint32_t code;  // a Thumb pair of halfwords, or one ARM word
    bool thumb;
    const char* text;
  };
  const Text cases[] = {
      {0xF000F802, true, "bl #0x10000008"},   // BL prefix and suffix: one instruction
      {0xF000E802, true, "blx #0x10000008"},  // BLX form of the pair
      {0xF000B800, true, ".short 0xF000"},    // Thumb-2 b.w
      {0xF0004770, true, ".short 0xF000"},    // a prefix without its suffix
      {0xF8004770, true, ".short 0xF800"},    // a suffix without its prefix
      {0xB1084770, true, ".short 0xB108"},    // cbz
      {0xBF084770, true, ".short 0xBF08"},    // it
      {0xBA084770, true, ".short 0xBA08"},    // rev
      {0xB2C04770, true, ".short 0xB2C0"},    // uxtb
      {0xB5104770, true, "push {r4, lr}"},     {0x47704770, true, "bx lr"},
      {0xE3001000, false, ".word 0xE3001000"},  // movw
      {0xE1910F9F, false, ".word 0xE1910F9F"},  // ldrex
      {0xE6BF0F30, false, ".word 0xE6BF0F30"},  // rev
      {0xF57FF05F, false, ".word 0xF57FF05F"},  // dmb
      {0xE16F1F12, false, "clz r1, r2"},       {0xE1C020D0, false, "ldrd r2, r3, [r0]"},
      {0xFA000000, false, "blx #0x10000008"},
  };
  Disassembler d;
  for (const Text& c : cases) {
    EXPECT_EQ(d.text(be({c.code}), kAt, c.thumb), c.text) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace tarn::emu
