// The image loader: a well-formed image yields its entry, segments and stack;
// each kind of malformed image is refused with a one-line reason.
#include "sim/emu/elf_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "common/exit_status.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/emu_image_builder.h"

namespace tarn::emu {
namespace {

using testing::ElfBuilder;
using testing::kCodeBase;

// The base for the tests below, which index into it: _start must stay symbols[0] and the code
// segments[0]. The storage covers offsets 0x1000 to 0x17FF, and the 0x400-byte stack at 0x1400
// ends exactly where it does, so a larger stack no longer fits.
ElfBuilder good_image() {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00001, 0xE12FFF1E, 0x00000400});  // mov r0,#1; bx lr; _initStackSize
  b.storage(kCodeBase + 0x1000, 0x800);
  b.symbol("_start", kCodeBase)
      .symbol("_initStackSize", kCodeBase + 8, 4)
      .symbol("_initStack", kCodeBase + 0x1400, 0x400);
  return b;
}

TEST(ElfImage, AcceptsWellFormedImage) {
  auto parsed = parse_elf(good_image().build());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const ElfImage& image = *parsed;
  EXPECT_EQ(image.entry, kCodeBase);
  // Fatal on a mismatch, because the lines below index both segments.
  ASSERT_EQ(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[0].data.size(), 12u);
  EXPECT_FALSE(image.segments[0].writable);
  // Storage takes no bytes from the file; its extent is known from memsz alone.
  EXPECT_TRUE(image.segments[1].data.empty());
  EXPECT_EQ(image.segments[1].memsz, 0x800u);
  ASSERT_TRUE(image.init_stack);
  EXPECT_EQ(image.init_stack->base, kCodeBase + 0x1400);
  EXPECT_EQ(image.init_stack->size, 0x400u);  // from the _initStackSize word
  ASSERT_EQ(image.read_only.size(), 1u);
  EXPECT_EQ(image.read_only[0].base, kCodeBase);
}

// With no _start symbol the entry comes from the ELF header, and with no stack symbols init_stack
// stays empty rather than failing the load.
TEST(ElfImage, StartupSymbolsAreOptional) {
  ElfBuilder b;
  b.code(kCodeBase + 0x100, {0xE12FFF1E});
  b.entry = kCodeBase + 0x100;
  auto image = parse_elf(b.build());
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->entry, kCodeBase + 0x100);
  EXPECT_FALSE(image->init_stack);
}

// The image is made by a function, so it is built when its test runs and not while the table is
// initialised.
struct BadCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  const char* reason;  // expected part of the message
};

// Starts from a fresh good image on each call, so a case differs from an accepted image by its one
// change and the refusal can be put down to that change.
std::vector<uint8_t> with(const std::function<void(ElfBuilder&)>& change) {
  ElfBuilder b = good_image();
  change(b);
  return b.build();
}

class ElfImageRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(ElfImageRefuses, WithOneLineReason) {
  auto image = parse_elf(GetParam().make());
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().status, kExitDataErr);
  const std::string& error = image.error().message;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Cases differ in where they break the image: fields set on the builder go through build(), while
// cuts and patches are made on the finished bytes. Some sizes are chosen to cross a limit:
// 0xFFFFF000 + 0x2000 is 0x100001000, which would wrap to 0x1000 in 32 bits, and setting byte 10
// of the code turns the stack size word 0x00000400 into 0x00001000, so the stack would run to
// offset 0x2400, past the storage's end at 0x1800.
const BadCase kBadCases[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, "not an ELF file"},
    {"NotElf", [] { return std::vector<uint8_t>(64, 'x'); }, "not an ELF file"},
    {"TruncatedHeader",
     [] {
       auto f = good_image().build();
       // An ELF32 header is 52 bytes, so 40 keeps the magic but cuts the header short.
       f.resize(40);
       return f;
     },
     "truncated ELF header"},
    {"Class64", [] { return with([](ElfBuilder& b) { b.elf_class = 2; }); }, "64-bit"},
    {"LittleEndian", [] { return with([](ElfBuilder& b) { b.data = 1; }); }, "little-endian"},
    {"WrongMachine", [] { return with([](ElfBuilder& b) { b.machine = 62; }); },
     "machine 62 is not ARM"},
    {"Relocatable", [] { return with([](ElfBuilder& b) { b.type = 1; }); }, "not an executable"},
    {"OverlappingSegments",
     [] { return with([](ElfBuilder& b) { b.storage(kCodeBase + 0x1400, 0x1000); }); },
     "overlaps another segment"},
    {"SegmentInWindow", [] { return with([](ElfBuilder& b) { b.storage(0x01000000, 0x100); }); },
     "the word-only window"},
    {"SegmentStraddlingWindowEnd",
     [] { return with([](ElfBuilder& b) { b.storage(0x017FFFF0, 0x100); }); },
     "the word-only window"},
    {"SegmentInBusPage", [] { return with([](ElfBuilder& b) { b.storage(0x0D800000, 0x100); }); },
     "the bus register page"},
    {"SegmentInKernelRegion",
     [] { return with([](ElfBuilder& b) { b.storage(0x0F000100, 0x10); }); }, "the kernel region"},
    {"SegmentPastAddressSpace",
     [] { return with([](ElfBuilder& b) { b.storage(0xFFFFF000, 0x2000); }); },
     "end of the address space"},
    {"SegmentBeyondFile",
     [] {
       ElfBuilder b;
       b.code(kCodeBase, {0xE12FFF1E, 0xE12FFF1E});
       auto f = b.build();
       // Drops the last instruction word while the program header still claims both.
       f.resize(f.size() - 4);
       return f;
     },
     "outside the file"},
    {"FileSizeAboveMemorySize", [] { return with([](ElfBuilder& b) { b.segments[0].memsz = 4; }); },
     "exceeds memory size"},
    {"ProgramHeadersBeyondFile",
     [] {
       auto f = good_image().build();
       // The 52-byte header survives, but the 8 bytes left cannot hold even one 32-byte program
       // header.
       f.resize(60);
       return f;
     },
     "program header table lies outside the file"},
    {"ThumbEntry", [] { return with([](ElfBuilder& b) { b.symbols[0].value |= 1; }); }, "Thumb"},
    {"EntryOutsideCode",
     [] { return with([](ElfBuilder& b) { b.symbols[0].value = kCodeBase + 0x1000; }); },
     "no executable segment"},
    // Section 1 (the symbol table) made an allocated, read-only section
    // over the kernel region, where it would make the reply records read-only.
    {"AllocatedSectionInKernelRegion",
     [] {
       auto f = good_image().build();
       // Bytes 32 to 35 of the header hold the section table's offset, big-endian. Headers are 40
       // bytes each, so adding 40 skips the null section; flags are at 8 and the address at 12.
       // The expected range is 64 bytes: four 16-byte symbols, the null one and the three of the
       // good image.
       const uint32_t shoff = static_cast<uint32_t>(f[32]) << 24 | f[33] << 16 | f[34] << 8 | f[35];
       ElfBuilder::put32(f, shoff + 40 + 8, 2);  // SHF_ALLOC
       ElfBuilder::put32(f, shoff + 40 + 12, 0x0F000000);
       return f;
     },
     "section 1 at 0x0F000000-0x0F00003F overlaps the kernel region"},
    {"StackSizeBeyondImage",
     [] { return with([](ElfBuilder& b) { b.segments[0].bytes[10] = 0x10; }); }, "_initStack"},
};

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Malformed, ElfImageRefuses, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElfImage, FileStatuses) {
  tarn::hostio::InputRegistry inputs;
  auto image = load_elf_file(inputs, "/nonexistent/image.elf");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().status, kExitNoInput);
  EXPECT_NE(image.error().message.find("cannot open"), std::string::npos);
  // A directory exists but cannot be read as a file, so it counts as missing input, not as bad
  // data.
  image = load_elf_file(inputs, "/tmp");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().status, kExitNoInput);

  const tarn::test::ScratchDir dir;
  std::string path = dir.file("bad_image.elf");
  auto bytes = with([](ElfBuilder& b) { b.machine = 3; });
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  image = load_elf_file(inputs, path);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().status, kExitDataErr);
  // The whole message is compared: the loader puts the path in front of the parser's reason.
  EXPECT_EQ(image.error().message, path + ": ELF machine 3 is not ARM");

  bytes = good_image().build();
  // Opening for output truncates, so the good image replaces the bad one at the same path, and the
  // same registry must now load it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  image = load_elf_file(inputs, path);
  EXPECT_TRUE(image) << image.error().message;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tarn::emu
