/* Checks of the built device libraries, as the image and the loader rely on
   them: every object is a big-endian ELF32 ARM relocatable; the runtime
   (libdorn_libc.a) is all Thumb code, keeps its sink operations private, and
   its semihosting entries issue SVC 0xAB with the right operation numbers;
   the kernel library holds the 76 ARM-state entries, each its trap word and
   "bx lr", in call order, with the used calls under their names. */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/syscall.h"
#include "tests/image/elf_reader.h"
#include "tests/image/kernel_calls.h"

namespace {

using tarn::test::Elf32be;
using tarn::test::ElfSymbol;

// An archive member kept as raw bytes, so its class and byte order can be checked before Elf32be,
// which throws on a wrong one, is built from it.
struct Object {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Object> objects_of(const char* library) {
  std::vector<Object> out;
  // The archive's member list is a temporary that lives as long as the loop, so the data can be
  // moved out of it without a copy.
  for (auto& m : tarn::test::read_archive(tarn::test::read_bytes(library)))
    out.push_back({m.name, std::move(m.data)});
  return out;
}

// Every object: identification, machine and file type.
void expect_arm_be_objects(const std::vector<Object>& objects) {
  // An empty library would otherwise pass, as the loop would check nothing.
  ASSERT_FALSE(objects.empty());
  for (const Object& o : objects) {
    SCOPED_TRACE(o.name);
    // 52 bytes is the size of an ELF32 header, so this also covers the two identification bytes
    // read next.
    ASSERT_GE(o.bytes.size(), 52u);
    EXPECT_EQ(o.bytes[4], 1) << "not ELF32";
    EXPECT_EQ(o.bytes[5], 2) << "not big-endian";
    Elf32be elf(o.bytes);
    EXPECT_EQ(elf.machine(), tarn::test::kEmArm);
    // File type 1 is a relocatable object, while the linked image has type 2.
    EXPECT_EQ(elf.type(), 1) << "not a relocatable object";
  }
}

TEST(DeviceLibc, ObjectsAreBigEndianArm) { expect_arm_be_objects(objects_of(DORN_DEVICE_LIBC)); }
TEST(DeviceKernel, ObjectsAreBigEndianArm) {
  expect_arm_be_objects(objects_of(DORN_DEVICE_KERNEL));
}

TEST(DeviceLibc, AllCodeIsThumbAndInternalsArePrivate) {
  const std::set<std::string> required = {
      "printf",        "vprintf",          "snprintf",    "vsnprintf", "__printf",
      "memcpy",        "strncpy",          "memcmp",      "strnlen",   "exit",
      "__aeabi_uidiv", "__aeabi_uidivmod", "__sys_write0"};
  // These names need not be present. Where one does appear, its binding must be local.
  const std::set<std::string> private_names = {"PAD",       "__writes",    "__ioWritec",
                                               "__ioFlush", "__strWritec", "__strFlush"};
  // Gathered across the objects, since a required function may be defined in any one of them. The
  // check against the required names therefore waits until the loop is done.
  std::set<std::string> found;
  for (const Object& o : objects_of(DORN_DEVICE_LIBC)) {
    SCOPED_TRACE(o.name);
    Elf32be elf(o.bytes);
    for (const ElfSymbol& s : elf.symbols()) {
      // $a is the ARM ELF mapping symbol that marks the start of a stretch of ARM code, so it
      // reveals such code even where no function symbol covers it.
      if (s.name == "$a") ADD_FAILURE() << "ARM-state code in the runtime";
      if (private_names.count(s.name)) {
        EXPECT_EQ(s.bind, 0) << s.name << " is visible outside its module";
      }
      // Undefined references have section index 0 and no address here, so their bit 0 would say
      // nothing about Thumb state.
      if (s.type != tarn::test::kSttFunc || s.shndx == 0) continue;
      EXPECT_EQ(s.value & 1, 1u) << s.name << " is not a Thumb function";
      // Binding 0 is local. Weak functions count as found along with global ones.
      if (s.bind != 0) found.insert(s.name);
    }
  }
  for (const std::string& name : required)
    EXPECT_TRUE(found.count(name)) << name << " missing or not global";
}

TEST(DeviceLibc, SemihostingEntriesTrapWithTheirOperation) {
  const std::map<std::string, uint32_t> ops = {
      {"__sys_open", 0x01},        {"__sys_close", 0x02},    {"__sys_writec", 0x03},
      {"__sys_write0", 0x04},      {"__sys_write", 0x05},    {"__sys_read", 0x06},
      {"__sys_readc", 0x07},       {"__sys_iserror", 0x08},  {"__sys_istty", 0x09},
      {"__sys_seek", 0x0A},        {"__sys_flen", 0x0C},     {"__sys_tmpnam", 0x0D},
      {"__sys_remove", 0x0E},      {"__sys_rename", 0x0F},   {"__sys_clocK", 0x10},
      {"__sys_time", 0x11},        {"__sys_system", 0x12},   {"__sys_errno", 0x13},
      {"__sys_get_cmdline", 0x15}, {"__sys_heapinfo", 0x16}, {"__sys_elapsed", 0x30},
      {"__sys_tickfreq", 0x31}};
  std::set<std::string> seen;
  for (const Object& o : objects_of(DORN_DEVICE_LIBC)) {
    Elf32be elf(o.bytes);
    for (const ElfSymbol& s : elf.symbols()) {
      auto it = ops.find(s.name);
      // An object that merely calls an entry lists it as undefined; the code is checked in the
      // object that defines it.
      if (it == ops.end() || s.shndx == 0) continue;
      SCOPED_TRACE(s.name);
      seen.insert(s.name);
      // Guards the index below: special section indexes lie beyond the section list.
      ASSERT_LT(s.shndx, elf.sections().size());
      auto code = elf.content(elf.sections()[s.shndx]);
      // In a relocatable object the value is an offset into the section. Bit 0 is the Thumb mark
      // and is cleared to get the offset of the code.
      uint32_t at = s.value & ~1u;
      // movs r1, r0 / movs r0, #op / svc 0xab / bx lr, as big-endian halfwords.
      uint32_t w1 = Elf32be::be32(code, at + 0), w2 = Elf32be::be32(code, at + 4);
      // The low half of the first word is the second halfword, movs r0 with the operation as its
      // immediate: __sys_open, operation 1, gives 0x2001. The mask drops the first halfword.
      EXPECT_EQ(w1 & 0xFFFF, 0x2000 | it->second) << "operation number in r0";
      EXPECT_EQ(w2, 0xDFAB4770u) << "svc 0xab, then bx lr";
    }
  }
  // Names are counted once however many objects define them, so equal sizes mean that each listed
  // entry was found and checked.
  EXPECT_EQ(seen.size(), ops.size());
}

TEST(DeviceKernel, TableHoldsTheTrapWordsInOrder) {
  const std::map<std::string, uint32_t> named = tarn::test::used_kernel_calls();
  ASSERT_EQ(named.size(), tarn::test::kUsedKernelCallCount);
  auto objects = objects_of(DORN_DEVICE_KERNEL);
  // The checks below look at one object, so the whole table has to be in it.
  ASSERT_EQ(objects.size(), 1u);
  Elf32be elf(objects[0].bytes);
  // A copy, and table points into it, so it must stay unchanged while table is in use.
  auto symbols = elf.symbols();

  const ElfSymbol* table = nullptr;
  for (const ElfSymbol& s : symbols)
    if (s.name == "__tarn_syscall_table") table = &s;
  ASSERT_NE(table, nullptr);
  ASSERT_LT(table->shndx, elf.sections().size());
  // A relocation would let the linker alter the words, and the values compared below would not be
  // the final ones.
  EXPECT_FALSE(elf.has_relocations_for(table->shndx)) << "the table must be fixed words";
  auto code = elf.content(elf.sections()[table->shndx]);
  // Each entry takes 8 bytes, a trap word and a return, so 76 calls need 608 bytes from the
  // table's start. Checked first, because be32() throws when it reads past the section.
  ASSERT_GE(code.size(), table->value + 8u * TARN_CALL_COUNT);
  for (uint32_t n = 0; n < TARN_CALL_COUNT; n++) {
    SCOPED_TRACE(testing::Message() << "call " << n);
    // Entry n starts 8 * n bytes into the table. The last, call 75, is at offset 600 and must read
    // 0xE6000970, with its return at 604.
    EXPECT_EQ(Elf32be::be32(code, table->value + 8 * n), 0xE6000010u | (n << 5));
    EXPECT_EQ(Elf32be::be32(code, table->value + 8 * n + 4), 0xE12FFF1Eu) << "bx lr";
  }

  std::set<std::string> seen;
  for (const ElfSymbol& s : symbols) {
    if (s.shndx != table->shndx) continue;
    // $t is the mapping symbol that marks the start of Thumb code.
    if (s.name == "$t") ADD_FAILURE() << "Thumb code in the kernel table";
    if (s.type != tarn::test::kSttFunc) continue;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.value & 1, 0u) << "not an ARM-state entry";
    EXPECT_EQ(s.size, 8u);
    EXPECT_NE(s.bind, 0) << "not global";
    // The position in the table gives the call number: a symbol 24 bytes in is call 3.
    uint32_t n = (s.value - table->value) / 8;
    auto it = named.find(s.name);
    if (it != named.end()) {
      // A used call must stand at the position that its number gives, or the name would trap into
      // another call.
      EXPECT_EQ(n, it->second);
    } else {
      char expected[32];
      // Entries without a name in the list carry their number, padded to two digits: call 3 is
      // TARN_Syscall_03.
      std::snprintf(expected, sizeof expected, "TARN_Syscall_%02u", n);
      EXPECT_EQ(s.name, expected);
    }
    seen.insert(s.name);
  }
  // The set holds distinct names, so two symbols of the same name count once.
  EXPECT_EQ(seen.size(), size_t{TARN_CALL_COUNT}) << "one function symbol per entry";
}

}  // namespace
