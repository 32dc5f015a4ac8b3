/* Checks of the built device image, as the loader and the emulator rely on
   them: a big-endian ARM executable entered at _start in ARM state, the rest of
   the program in Thumb state, kernel-call entries that are trap words, no
   initialised writable data, the device buffers on 32-byte boundaries, and
   nothing left undefined. The image is read with a small bounds-checked ELF32
   reader of its own (big-endian only, which is all the device produces). */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/syscall.h"

namespace {

// Values from the ELF format. A NOBITS section takes up memory but has no bytes in the file, which
// is why the reader and several tests treat it apart.
constexpr uint32_t kShtSymtab = 2, kShtNobits = 8;
constexpr uint32_t kShfWrite = 1;
constexpr uint32_t kPtLoad = 1, kPfW = 2;
constexpr uint8_t kSttFunc = 2;

// addr is the place in device memory and offset the place in the file. For a symbol table, link is
// the index of the section that holds its names.
struct Section {
  std::string name;
  uint32_t type, flags, addr, offset, size, link, addralign;
};

// Memory beyond filesz and up to memsz has no file contents, so a segment with filesz 0 carries no
// initial values.
struct Segment {
  uint32_t type, offset, vaddr, filesz, memsz, flags;
};

// For a function, bit 0 of value is set when it is Thumb code. An shndx of 0 means the symbol is
// undefined.
struct Symbol {
  std::string name;
  uint32_t value, size;
  uint8_t type;
  uint16_t shndx;
};

class ElfImage {
 public:
  // Reads the whole file, then the header, segments, sections and symbols in that order. A
  // malformed file throws. A file that is not big-endian returns early with type, machine and
  // entry still 0 and the tables empty.
  explicit ElfImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    // 52 bytes is the size of an ELF32 header, so the fixed header offsets read below lie within
    // the file.
    if (bytes_.size() < 52 || bytes_[0] != 0x7f || bytes_[1] != 'E' || bytes_[2] != 'L' ||
        bytes_[3] != 'F')
      throw std::runtime_error("not an ELF file");
    elf_class = bytes_[4];
    data_encoding = bytes_[5];
    if (data_encoding != 2) return;  // the readers below assume big-endian
    type = be16(16);
    machine = be16(18);
    entry = be32(24);
    uint32_t phoff = be32(28), shoff = be32(32);
    uint16_t phentsize = be16(42), phnum = be16(44), shentsize = be16(46), shnum = be16(48),
             shstrndx = be16(50);
    for (uint16_t i = 0; i < phnum; i++) {
      uint32_t p = phoff + uint32_t{i} * phentsize;
      segments.push_back({be32(p), be32(p + 4), be32(p + 8), be32(p + 16), be32(p + 20),
                          be32(p + 24)});
    }
    // The section that holds the names may come later in the table, so the name's offset is parked
    // as decimal text for now. An offset of 27 is stored as "27" and replaced by the real name
    // once all sections are known.
    for (uint16_t i = 0; i < shnum; i++) {
      uint32_t s = shoff + uint32_t{i} * shentsize;
      sections.push_back({std::to_string(be32(s)), be32(s + 4), be32(s + 8), be32(s + 12),
                          be32(s + 16), be32(s + 20), be32(s + 24), be32(s + 32)});
    }
    if (shstrndx >= sections.size()) throw std::runtime_error("bad section name table");
    for (auto& s : sections) s.name = string_at(sections[shstrndx], std::stoul(s.name));
    for (const auto& s : sections) {
      // A symbol entry is 16 bytes: name offset, value, size, the info byte at 12 and the section
      // index at 14. The low four bits of info are the type, so 0x12, a global function, gives 2.
      if (s.type != kShtSymtab) continue;
      if (s.link >= sections.size()) throw std::runtime_error("bad string table");
      // Entry 0 is the null symbol.
      for (uint32_t off = s.offset + 16; off + 16 <= s.offset + s.size; off += 16)
        symbols.push_back({string_at(sections[s.link], be32(off)), be32(off + 4), be32(off + 8),
                           static_cast<uint8_t>(byte(off + 12) & 0xf), be16(off + 14)});
    }
  }

  // The first match wins if a name occurs more than once. The pointer refers into this image and
  // is valid only as long as it is.
  const Symbol* symbol(const std::string& name) const {
    for (const auto& s : symbols)
      if (s.name == name) return &s;
    return nullptr;
  }

  // Reserved indexes, such as the one for absolute symbols, lie beyond the table and give nullptr.
  // An undefined symbol gives section 0, not nullptr.
  const Section* section_of(const Symbol& sym) const {
    return sym.shndx < sections.size() ? &sections[sym.shndx] : nullptr;
  }

  // The 32-bit word the image holds at `addr`, if a section with contents has it.
  std::optional<uint32_t> word_at(uint32_t addr) const {
    // All four bytes must lie in one section. Sections at address 0 are skipped because unloaded
    // ones, such as debug data, would otherwise match low addresses. With addr 0x1000 and offset
    // 0x200, address 0x1010 is read at 0x210.
    for (const auto& s : sections)
      if (s.type != kShtNobits && s.addr != 0 && addr >= s.addr && addr + 4 <= s.addr + s.size)
        return be32(s.offset + (addr - s.addr));
    return std::nullopt;
  }

  uint8_t elf_class = 0, data_encoding = 0;
  uint16_t type = 0, machine = 0;
  uint32_t entry = 0;
  std::vector<Segment> segments;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

 private:
  // Every read after the header's identification bytes goes through here, so a wrong offset in the
  // file ends in an exception.
  uint8_t byte(uint64_t off) const {
    if (off >= bytes_.size()) throw std::runtime_error("read past the end of the file");
    return bytes_[off];
  }
  // The high byte comes first: the bytes 0x00 0x28 give 40, the machine number for ARM.
  uint16_t be16(uint64_t off) const { return uint16_t(byte(off) << 8 | byte(off + 1)); }
  uint32_t be32(uint64_t off) const {
    return uint32_t(byte(off)) << 24 | uint32_t(byte(off + 1)) << 16 |
           uint32_t(byte(off + 2)) << 8 | byte(off + 3);
  }
  // Without a terminating zero, the loop runs until byte() throws at the end of the file.
  std::string string_at(const Section& table, uint32_t index) const {
    std::string out;
    for (uint64_t off = uint64_t{table.offset} + index; byte(off) != 0; off++)
      out.push_back(static_cast<char>(byte(off)));
    return out;
  }

  std::vector<uint8_t> bytes_;
};

// The mask leaves out bits 5 to 11, which hold the call number. Call 3 is 0xE6000010 | 0x60 =
// 0xE6000070, and masking gives 0xE6000010 again.
bool is_trap_word(uint32_t word) { return (word & 0xFFFFF01Fu) == 0xE6000010u; }
// The second word is mov pc, lr, the older way to return.
bool is_return(uint32_t word) { return word == 0xE12FFF1Eu /* bx lr */ || word == 0xE1A0F00Eu; }

// Interworking and long-branch stubs that the linker adds; they may be ARM code.
bool is_veneer(const ElfImage& elf, const Symbol& sym) {
  auto ends_with = [&](const char* tail) {
    std::string t(tail);
    return sym.name.size() > t.size() && sym.name.compare(sym.name.size() - t.size(), t.size(), t) == 0;
  };
  // The prefix also covers .glue_7t. The section can be null for a symbol with a reserved index.
  const Section* sec = elf.section_of(sym);
  if (sec && (sec->name.starts_with(".glue_7") || sec->name == ".v4_bx")) return true;
  return sym.name.starts_with("__") && (ends_with("_veneer") || ends_with("_from_thumb") ||
                                        ends_with("_from_arm") || ends_with("_change_to_arm"));
}

class Image : public ::testing::Test {
 protected:
  // The image is loaded once for the whole suite and the tests only read it. The path is a macro
  // that the build must define.
  static void SetUpTestSuite() { elf_ = new ElfImage(DORN_APP_IMAGE); }
  static void TearDownTestSuite() {
    delete elf_;
    elf_ = nullptr;
  }
  static const ElfImage& elf() { return *elf_; }

  // Throws instead of returning null, so tests can use the reference directly. GoogleTest reports
  // the exception as a failure of that test.
  static const Symbol& need(const std::string& name) {
    const Symbol* s = elf_->symbol(name);
    if (!s) throw std::runtime_error("symbol " + name + " missing from the image");
    return *s;
  }

 private:
  static inline ElfImage* elf_ = nullptr;
};

TEST_F(Image, IsBigEndianArmExecutableEnteredAtStartInArmState) {
  EXPECT_EQ(elf().elf_class, 1) << "ELF32";
  // An ASSERT, since with another encoding the reader has filled in nothing that the rest could
  // check.
  ASSERT_EQ(elf().data_encoding, 2) << "big-endian";
  EXPECT_EQ(elf().type, 2) << "executable";
  EXPECT_EQ(elf().machine, 40) << "ARM";
  const Symbol& start = need("_start");
  EXPECT_EQ(start.type, kSttFunc);
  EXPECT_EQ(elf().entry, start.value);
  EXPECT_EQ(start.value % 4, 0u) << "_start must be ARM code";
}

TEST_F(Image, KernelEntriesAreArmTrapWordsFollowedByReturn) {
  const struct {
    const char* name;
    uint32_t number;
  } used[] = {
      {"TARN_DestroyThread", TARN_CALL_DestroyThread},
      {"TARN_SetThreadPriority", TARN_CALL_SetThreadPriority},
      {"TARN_CreateMessageQueue", TARN_CALL_CreateMessageQueue},
      {"TARN_ReceiveMessage", TARN_CALL_ReceiveMessage},
      {"TARN_CreateTimer", TARN_CALL_CreateTimer},
      {"TARN_DestroyTimer", TARN_CALL_DestroyTimer},
      {"TARN_Open", TARN_CALL_Open},
      {"TARN_Ioctl", TARN_CALL_Ioctl},
      {"TARN_IoctlAsync", TARN_CALL_IoctlAsync},
  };
  for (const auto& call : used) {
    SCOPED_TRACE(call.name);
    const Symbol& s = need(call.name);
    EXPECT_EQ(s.value % 4, 0u) << "kernel entries are ARM code";
    // For call number 5 the word is 0xE6000010 | 0xA0 = 0xE60000B0. An address without contents
    // gives an empty optional, which also compares unequal.
    EXPECT_EQ(elf().word_at(s.value), 0xE6000010u | (call.number << 5));
    auto ret = elf().word_at(s.value + 4);
    ASSERT_TRUE(ret.has_value());
    EXPECT_TRUE(is_return(*ret)) << std::hex << *ret;
  }
}

TEST_F(Image, HoldsTheWholeTableOfKernelCalls) {
  std::vector<int> seen(TARN_CALL_COUNT, 0);
  for (const auto& s : elf().symbols) {
    // Thumb functions are skipped because their first bytes are not an ARM word and their odd
    // address is not where the code starts.
    if (s.type != kSttFunc || s.shndx == 0 || (s.value & 1)) continue;
    auto first = elf().word_at(s.value);
    if (!first || !is_trap_word(*first)) continue;
    uint32_t number = (*first >> 5) & 0x7F;
    // Must stop the test, because the number indexes the counters on the next line. Seven bits can
    // hold up to 127, whatever the table's size.
    ASSERT_LT(number, TARN_CALL_COUNT) << s.name;
    seen[number]++;
  }
  // At least one, not exactly one: two symbols may name the same entry.
  for (uint32_t n = 0; n < TARN_CALL_COUNT; n++) EXPECT_GE(seen[n], 1) << "no entry for call " << n;
}

TEST_F(Image, EveryOtherFunctionIsThumbCode) {
  for (const auto& s : elf().symbols) {
    if (s.type != kSttFunc || s.shndx == 0 || s.name == "_start") continue;
    if (s.value & 1) continue;
    if (is_veneer(elf(), s)) continue;
    auto first = elf().word_at(s.value);
    // What is left is ARM code that is neither _start nor a linker stub, so it has to begin with a
    // trap word.
    EXPECT_TRUE(first && is_trap_word(*first))
        << s.name << " at 0x" << std::hex << s.value << " is ARM code but no kernel entry";
  }
}

TEST_F(Image, HoldsNoInitialisedWritableData) {
  // Segments show what a loader would copy, and the section check below names the culprit.
  // Zero-filled data passes both, with filesz 0 and type NOBITS.
  for (const auto& seg : elf().segments) {
    if (seg.type == kPtLoad && (seg.flags & kPfW)) {
      EXPECT_EQ(seg.filesz, 0u) << "writable segment at 0x" << std::hex << seg.vaddr
                                << " carries file contents";
    }
  }
  for (const auto& sec : elf().sections) {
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
    const Symbol& s = need(b.name);
    EXPECT_EQ(s.value % 32, 0u);
    EXPECT_EQ(s.size, b.size);
    const Section* sec = elf().section_of(s);
    ASSERT_NE(sec, nullptr);
    // NOBITS means the buffer starts out as zeros and adds nothing to the image file.
    EXPECT_EQ(sec->type, kShtNobits) << "in " << sec->name;
  }
}

TEST_F(Image, StartUpConstantsAndStack) {
  const Symbol& priority = need("_initPriority");
  const Symbol& stack_size = need("_initStackSize");
  // The expected stack size, 0x20000, is 128 KiB. The constant and the size of _initStack are held
  // to the same number, so changing one without the other fails.
  EXPECT_EQ(elf().word_at(priority.value), 11u);
  EXPECT_EQ(elf().word_at(stack_size.value), 0x20000u);
  for (const Symbol* s : {&priority, &stack_size})
    EXPECT_FALSE(elf().section_of(*s)->flags & kShfWrite) << s->name << " must be read-only";

  const Symbol& stack = need("_initStack");
  EXPECT_EQ(stack.size, 0x20000u);
  // The ARM procedure call standard wants an 8-byte aligned stack. The size is a multiple of 8
  // too, so the upper end is aligned as well.
  EXPECT_EQ(stack.value % 8, 0u);
  EXPECT_EQ(elf().section_of(stack)->type, kShtNobits);
}

TEST_F(Image, LeavesNoSymbolUndefined) {
  // Names are collected first so that one failure covers them all, though the message shows just
  // the first.
  std::vector<std::string> undefined;
  for (const auto& s : elf().symbols)
    if (s.shndx == 0 && !s.name.empty()) undefined.push_back(s.name);
  EXPECT_TRUE(undefined.empty()) << "first undefined: " << (undefined.empty() ? "" : undefined[0]);
}

}  // namespace
