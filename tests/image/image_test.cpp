/* Checks of the built device image, as the loader and the emulator rely on
   them: a big-endian ARM executable entered at _start in ARM state, the rest of
   the program in Thumb state, kernel-call entries that are trap words, no
   initialised writable data, the device buffers on 32-byte boundaries, and
   nothing left undefined. The image is read with the tests' bounds-checked
   ELF32 reader (big-endian only, which is all the device produces). */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/syscall.h"
#include "tests/image/elf_reader.h"
#include "tests/image/kernel_calls.h"

namespace {

using tarn::test::Elf32be;
using tarn::test::ElfSection;
using tarn::test::ElfSymbol;
using tarn::test::kPfW;
using tarn::test::kPtLoad;
using tarn::test::kShfWrite;
using tarn::test::kShtNobits;
using tarn::test::kSttFunc;

// The mask drops bits 5 to 11, where the call number sits, and compares what is left with the
// fixed part of the trap word. Call 3 is 0xE6000070, which masks to 0xE6000010 and matches.
bool is_trap_word(uint32_t word) { return (word & 0xFFFFF01Fu) == 0xE6000010u; }
// Takes either ARM return form, bx lr or mov pc, lr.
bool is_return(uint32_t word) { return word == 0xE12FFF1Eu /* bx lr */ || word == 0xE1A0F00Eu; }

// Interworking and long-branch stubs that the linker adds; they may be ARM code.
bool is_veneer(const Elf32be& elf, const ElfSymbol& sym) {
  // The name must be longer than the tail, so a bare suffix does not count. The length test comes
  // first because the subtraction below would wrap for a shorter name.
  auto ends_with = [&](const char* tail) {
    std::string t(tail);
    return sym.name.size() > t.size() &&
           sym.name.compare(sym.name.size() - t.size(), t.size(), t) == 0;
  };
  // section_of() gives null for the special section indexes, hence the test of sec before its name
  // is read. The prefix match takes in .glue_7t as well as .glue_7.
  const ElfSection* sec = elf.section_of(sym);
  if (sec && (sec->name.starts_with(".glue_7") || sec->name == ".v4_bx")) return true;
  return sym.name.starts_with("__") && (ends_with("_veneer") || ends_with("_from_thumb") ||
                                        ends_with("_from_arm") || ends_with("_change_to_arm"));
}

// Reads the image once for the whole suite and shares it between the tests, which look at it
// through const references and so cannot affect one another.
class Image : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bytes_ = std::make_unique<std::vector<uint8_t>>(tarn::test::read_bytes(DORN_APP_IMAGE));
    // The reader takes only big-endian ELF32; the identification is asserted
    // by the first test, so a wrong one leaves elf() refusing.
    if (bytes_->size() > 5 && (*bytes_)[4] == 1 && (*bytes_)[5] == 2)
      elf_ = std::make_unique<Elf32be>(*bytes_);
  }
  // The reader was built from its own copy of the bytes, so neither object depends on the other
  // here. References handed out by elf(), bytes() and need() end with this call.
  static void TearDownTestSuite() {
    elf_.reset();
    bytes_.reset();
  }
  static const std::vector<uint8_t>& bytes() { return *bytes_; }
  // Throws instead of returning null, so a test that needs the parsed image fails with this
  // message when the identification bytes were wrong.
  static const Elf32be& elf() {
    if (!elf_) throw std::runtime_error("the image is not a big-endian ELF32 file");
    return *elf_;
  }

  // Looks a symbol up by name and throws when it is absent, so callers can use the result
  // unchecked. The reference points into the reader's own symbol list, and with duplicate names it
  // is the first in file order.
  static const ElfSymbol& need(const std::string& name) {
    const ElfSymbol* s = elf().symbol(name);
    if (!s) throw std::runtime_error("symbol " + name + " missing from the image");
    return *s;
  }

 private:
  static inline std::unique_ptr<std::vector<uint8_t>> bytes_;
  static inline std::unique_ptr<Elf32be> elf_;
};

TEST_F(Image, IsBigEndianArmExecutableEnteredAtStartInArmState) {
  // Fatal, because the next checks index bytes 4 and 5. The byte order check is fatal too, since
  // elf() would throw after it.
  ASSERT_GE(bytes().size(), 6u);
  EXPECT_EQ(bytes()[4], 1) << "ELF32";
  ASSERT_EQ(bytes()[5], 2) << "big-endian";
  EXPECT_EQ(elf().type(), 2) << "executable";
  EXPECT_EQ(elf().machine(), tarn::test::kEmArm) << "ARM";
  const ElfSymbol& start = need("_start");
  EXPECT_EQ(start.type, kSttFunc);
  EXPECT_EQ(elf().entry(), start.value);
  // In ARM ELF files bit 0 of a function symbol's value marks Thumb code, and ARM instructions are
  // word aligned. A multiple of 4 rules out both a Thumb entry and a misaligned one.
  EXPECT_EQ(start.value % 4, 0u) << "_start must be ARM code";
}

TEST_F(Image, KernelEntriesAreArmTrapWordsFollowedByReturn) {
  const auto used = tarn::test::used_kernel_calls();
  ASSERT_EQ(used.size(), tarn::test::kUsedKernelCallCount);
  for (const auto& [name, number] : used) {
    SCOPED_TRACE(name);
    const ElfSymbol& s = need(name);
    EXPECT_EQ(s.value % 4, 0u) << "kernel entries are ARM code";
    // word_at() returns an optional, and an empty one compares unequal, so an address outside the
    // file's contents fails here without being dereferenced. Call 3 must read 0xE6000070.
    EXPECT_EQ(elf().word_at(s.value), 0xE6000010u | (number << 5));
    auto ret = elf().word_at(s.value + 4);
    ASSERT_TRUE(ret.has_value());
    EXPECT_TRUE(is_return(*ret)) << std::hex << *ret;
  }
}

TEST_F(Image, HoldsTheWholeTableOfKernelCalls) {
  // One counter per call number, raised for each ARM-state function symbol whose first word is a
  // trap word, whatever the symbol is called.
  std::vector<int> seen(TARN_CALL_COUNT, 0);
  for (const auto& s : elf().symbols()) {
    // Leaves out data symbols, undefined ones (section index 0) and Thumb functions (bit 0 set).
    if (s.type != kSttFunc || s.shndx == 0 || (s.value & 1)) continue;
    auto first = elf().word_at(s.value);
    if (!first || !is_trap_word(*first)) continue;
    // Seven bits can hold up to 127, more than the table has, so the number is checked before it
    // indexes seen. For 0xE6000070 the shift and mask give 3.
    uint32_t number = (*first >> 5) & 0x7F;
    ASSERT_LT(number, TARN_CALL_COUNT) << s.name;
    seen[number]++;
  }
  // At least one, not exactly one: several symbols may name the same entry.
  for (uint32_t n = 0; n < TARN_CALL_COUNT; n++) EXPECT_GE(seen[n], 1) << "no entry for call " << n;
}

TEST_F(Image, EveryOtherFunctionIsThumbCode) {
  for (const auto& s : elf().symbols()) {
    if (s.type != kSttFunc || s.shndx == 0 || s.name == "_start") continue;
    // Bit 0 set means Thumb, which is what is wanted. What gets past here is ARM code and must be
    // a linker stub or start with a trap word.
    if (s.value & 1) continue;
    if (is_veneer(elf(), s)) continue;
    auto first = elf().word_at(s.value);
    EXPECT_TRUE(first && is_trap_word(*first))
        << s.name << " at 0x" << std::hex << s.value << " is ARM code but no kernel entry";
  }
}

TEST_F(Image, HoldsNoInitialisedWritableData) {
  for (const auto& seg : elf().segments()) {
    // A file size of 0 still allows a memory size above 0: such a segment is zero-filled at load
    // and takes nothing from the file.
    if (seg.type == kPtLoad && (seg.flags & kPfW)) {
      EXPECT_EQ(seg.filesz, 0u) << "writable segment at 0x" << std::hex << seg.vaddr
                                << " carries file contents";
    }
  }
  // The same rule by section, so that a failure names the section at fault. An empty writable
  // section is accepted.
  for (const auto& sec : elf().sections()) {
    if ((sec.flags & kShfWrite) && sec.type != kShtNobits) {
      EXPECT_EQ(sec.size, 0u) << "initialised writable section " << sec.name;
    }
  }
}

TEST_F(Image, DeviceBuffersAreZeroFilledOn32ByteBoundaries) {
  const struct {
    const char* name;
    uint32_t size;
  } buffers[] = {{"diCommand", 32}, {"diskID", 32}, {"buf", 1024}};
  for (const auto& b : buffers) {
    SCOPED_TRACE(b.name);
    const ElfSymbol& s = need(b.name);
    EXPECT_EQ(s.value % 32, 0u);
    EXPECT_EQ(s.size, b.size);
    // A symbol with a special index, such as an absolute one, has no section and stops the test
    // here. An undefined one gets the null section, whose type fails the check below.
    const ElfSection* sec = elf().section_of(s);
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->type, kShtNobits) << "in " << sec->name;
  }
}

TEST_F(Image, StartUpConstantsAndStack) {
  const ElfSymbol& priority = need("_initPriority");
  const ElfSymbol& stack_size = need("_initStackSize");
  // The constants are read from the image's contents as big-endian words. The stack size, 0x20000
  // or 128 KiB, must equal the size of _initStack checked below, so the two change together.
  EXPECT_EQ(elf().word_at(priority.value), 11u);
  EXPECT_EQ(elf().word_at(stack_size.value), 0x20000u);
  for (const ElfSymbol* s : {&priority, &stack_size})
    EXPECT_FALSE(elf().section_of(*s)->flags & kShfWrite) << s->name << " must be read-only";

  const ElfSymbol& stack = need("_initStack");
  EXPECT_EQ(stack.size, 0x20000u);
  // The ARM procedure call standard wants an 8-byte aligned stack pointer at public interfaces.
  EXPECT_EQ(stack.value % 8, 0u);
  EXPECT_EQ(elf().section_of(stack)->type, kShtNobits);
}

TEST_F(Image, LeavesNoSymbolUndefined) {
  // Names are gathered from the symbol tables whatever their binding, so a weak undefined
  // reference counts too. The null entry that opens a symbol table has no name and is skipped.
  std::vector<std::string> undefined;
  for (const auto& s : elf().symbols())
    if (s.shndx == 0 && !s.name.empty()) undefined.push_back(s.name);
  EXPECT_TRUE(undefined.empty()) << "first undefined: " << (undefined.empty() ? "" : undefined[0]);
}

}  // namespace
