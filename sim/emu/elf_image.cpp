// ELF32 big-endian ARM reader. Every offset and size from the file is checked
// against the file's length in 64-bit arithmetic before use, so a truncated
// or hostile image yields a refusal, never an out-of-bounds read.
#include "sim/emu/elf_image.h"

#include <fmt/format.h>

#include <string_view>

#include "common/byte_order.h"
#include "common/exit_status.h"
#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/sha256.h"

namespace tarn::emu {
namespace {

// ELF constants used here, with their values in the ELF format.
constexpr uint8_t kElfClass32 = 1, kElfClass64 = 2;
constexpr uint8_t kElfDataMsb = 2, kElfDataLsb = 1;
constexpr uint16_t kTypeExec = 2;
constexpr uint16_t kMachineArm = 40;
constexpr uint32_t kPtLoad = 1, kPtDynamic = 2, kPtInterp = 3;
constexpr uint32_t kPfX = 1, kPfW = 2;
constexpr uint32_t kShtSymtab = 2;
constexpr uint8_t kSttFunc = 2;
constexpr uint32_t kShfWrite = 1, kShfAlloc = 2;
constexpr size_t kEhdrSize = 52, kPhdrSize = 32, kShdrSize = 40, kSymSize = 16;

// Big-endian field reader over the whole file; callers check bounds first.
struct Reader {
  std::span<const uint8_t> bytes;
  // Compares the length with what remains after the offset instead of adding the two, so no sum
  // can wrap. In a 100-byte file, offset 96 with length 4 fits and with length 5 does not; offset
  // 100 fits only with length 0.
  bool fits(uint64_t off, uint64_t len) const {
    return off <= bytes.size() && len <= bytes.size() - off;
  }
  uint16_t u16(uint64_t off) const { return load_be16(&bytes[off]); }
  uint32_t u32(uint64_t off) const { return load_be32(&bytes[off]); }
};

// Holds the raw fields of a symbol table entry; the Thumb bit is still in the value.
struct SymbolInfo {
  uint32_t value = 0;
  uint32_t size = 0;
};

// Filled by read_sections and used by parse_elf. An unset member means the name was not found; if
// a name occurs twice, the later entry wins.
struct StartupSymbols {
  std::optional<SymbolInfo> start, stack, stack_size;
};

// Every refusal of an image is bad input data.
Unexpected<Error> refuse(std::string reason) { return fail(kExitDataErr, std::move(reason)); }

// Prints an inclusive range, so the size must not be zero: base 0x1000 with size 0x100 gives
// 0x00001000-0x000010FF. The 64-bit arguments let a range end at the top of the address space
// without wrapping.
std::string range_text(uint64_t base, uint64_t size) {
  return fmt::format("0x{:08X}-0x{:08X}", base, base + size - 1);
}

// The class and encoding bytes are judged before the full header length, so a file of the wrong
// kind is named as such even when it is short. Encoding must also come before the first u16 or
// u32, which assume big-endian data.
Result<void> check_header(const Reader& r) {
  auto b = r.bytes;
  if (b.size() < 4 || std::memcmp(b.data(),
                                  "\x7f"
                                  "ELF",
                                  4) != 0) {
    return refuse("not an ELF file");
  }
  if (b.size() < 6) {
    return refuse("truncated ELF header");
  }
  if (b[4] != kElfClass32) {
    return refuse(b[4] == kElfClass64 ? "64-bit ELF file; a 32-bit image is needed"
                                      : fmt::format("unknown ELF class {}", b[4]));
  }
  if (b[5] != kElfDataMsb) {
    return refuse(b[5] == kElfDataLsb ? "little-endian ELF file; a big-endian image is needed"
                                      : fmt::format("unknown ELF data encoding {}", b[5]));
  }
  // The fixed-offset header reads below, and those in read_segments, read_sections and parse_elf,
  // rely on this length check.
  if (b.size() < kEhdrSize) {
    return refuse("truncated ELF header");
  }
  if (b[6] != 1 || r.u32(20) != 1) {
    return refuse("unknown ELF version");
  }
  if (uint16_t type = r.u16(16); type != kTypeExec) {
    return refuse(fmt::format("ELF type {} is not an executable", type));
  }
  if (uint16_t machine = r.u16(18); machine != kMachineArm) {
    return refuse(fmt::format("ELF machine {} is not ARM", machine));
  }
  return {};
}

Result<void> read_segments(const Reader& r, ElfImage& image) {
  uint32_t phoff = r.u32(28);
  uint16_t phentsize = r.u16(42), phnum = r.u16(44);
  if (phnum == 0) {
    return refuse("no program headers");
  }
  // The loop steps by the constant entry size, so a table with any other entry size is refused
  // too.
  if (phentsize != kPhdrSize || !r.fits(phoff, uint64_t{phnum} * kPhdrSize)) {
    return refuse("program header table lies outside the file");
  }
  uint64_t total = 0;
  for (unsigned i = 0; i < phnum; ++i) {
    uint64_t ph = phoff + uint64_t{i} * kPhdrSize;
    uint32_t type = r.u32(ph), offset = r.u32(ph + 4), vaddr = r.u32(ph + 8);
    uint32_t filesz = r.u32(ph + 16), memsz = r.u32(ph + 20), flags = r.u32(ph + 24);
    // Tested before the loadable filter, so such a header refuses the image even if it describes
    // no memory.
    if (type == kPtDynamic || type == kPtInterp) {
      return refuse("dynamically linked image; a static executable is needed");
    }
    // Empty segments are dropped here, so the range checks and messages below deal with at least
    // one byte.
    if (type != kPtLoad || memsz == 0) {
      continue;
    }
    // Keeps the stored data no longer than the memory size, which segment_holding relies on when
    // it picks its limit.
    if (filesz > memsz) {
      return refuse(
          fmt::format("segment {}: file size 0x{:X} exceeds memory size 0x{:X}", i, filesz, memsz));
    }
    if (!r.fits(offset, filesz)) {
      return refuse(
          fmt::format("segment {}: bytes 0x{:X}+0x{:X} lie outside the file of 0x{:X} bytes", i,
                      offset, filesz, r.bytes.size()));
    }
    // A segment may end exactly at 4 GiB: 0xFFFFF000 with size 0x1000 sums to 0x100000000 and
    // passes, while size 0x1001 is refused.
    if (uint64_t{vaddr} + memsz > (uint64_t{1} << 32)) {
      return refuse(
          fmt::format("segment {} at 0x{:08X} runs past the end of the address space", i, vaddr));
    }
    for (const auto& reserved : kReservedRanges) {
      if (reserved.range.overlaps(vaddr, memsz)) {
        return refuse(fmt::format("segment {} at {} overlaps {} {}", i, range_text(vaddr, memsz),
                                  reserved.name,
                                  range_text(reserved.range.base, reserved.range.size)));
      }
    }
    // Comparing with the segments already accepted is enough, since each pair meets when its later
    // member is read.
    for (size_t j = 0; j < image.segments.size(); ++j) {
      const Segment& other = image.segments[j];
      if (AddressRange{other.vaddr, other.memsz}.overlaps(vaddr, memsz)) {
        return refuse(fmt::format("segment {} at {} overlaps another segment at {}", i,
                                  range_text(vaddr, memsz), range_text(other.vaddr, other.memsz)));
      }
    }
    // Counts memory size, not file size, so a small file cannot claim a huge zero-filled area. The
    // sum is 64-bit and is checked before the bytes are copied.
    total += memsz;
    if (total > kMaxImageBytes) {
      return refuse(fmt::format("segments need more than {} MiB", kMaxImageBytes >> 20));
    }
    Segment seg;
    seg.vaddr = vaddr;
    seg.memsz = memsz;
    seg.data.assign(r.bytes.begin() + offset, r.bytes.begin() + offset + filesz);
    seg.writable = flags & kPfW;
    seg.executable = flags & kPfX;
    image.segments.push_back(std::move(seg));
  }
  if (image.segments.empty()) {
    return refuse("no loadable segments");
  }
  return {};
}

// Reads the section table (optional in an executable): the read-only
// allocated sections and the start-up symbols. Fails only when the table is
// present but malformed.
Result<void> read_sections(const Reader& r, ElfImage& image, StartupSymbols& symbols) {
  uint32_t shoff = r.u32(32);
  uint16_t shentsize = r.u16(46), shnum = r.u16(48);
  // Without sections the symbols stay unset, so parse_elf takes the entry from the ELF header and
  // leaves init_stack empty.
  if (shoff == 0 || shnum == 0) {
    return {};
  }
  if (shentsize != kShdrSize || !r.fits(shoff, uint64_t{shnum} * kShdrSize)) {
    return refuse("section header table lies outside the file");
  }
  auto sh = [&](unsigned i) { return shoff + uint64_t{i} * kShdrSize; };
  for (unsigned i = 0; i < shnum; ++i) {
    uint32_t type = r.u32(sh(i) + 4), flags = r.u32(sh(i) + 8), addr = r.u32(sh(i) + 12);
    uint32_t offset = r.u32(sh(i) + 16), size = r.u32(sh(i) + 20), link = r.u32(sh(i) + 24);
    // An allocated section claims memory as a segment does: none may touch
    // the regions the emulator provides (a read-only one over the kernel
    // region would make the reply records unwritable).
    if ((flags & kShfAlloc) && size > 0) {
      for (const auto& reserved : kReservedRanges) {
        if (reserved.range.overlaps(addr, size)) {
          return refuse(fmt::format("section {} at {} overlaps {} {}", i, range_text(addr, size),
                                    reserved.name,
                                    range_text(reserved.range.base, reserved.range.size)));
        }
      }
      if (!(flags & kShfWrite)) image.read_only.push_back({addr, size});
    }
    if (type != kShtSymtab) {
      continue;
    }
    // Only symbol and string tables have their file bounds checked, because the contents of other
    // sections are not read.
    if (!r.fits(offset, size)) {
      return refuse(fmt::format("section {} lies outside the file", i));
    }
    // The link is an index into the section table, so it must be below shnum before that header
    // can be read.
    if (link >= shnum) {
      return refuse(fmt::format("symbol table {} names no string table", i));
    }
    uint32_t str_off = r.u32(sh(link) + 16), str_size = r.u32(sh(link) + 20);
    if (!r.fits(str_off, str_size)) {
      return refuse(fmt::format("string table {} lies outside the file", link));
    }
    // A partial entry at the end is ignored: size 40 yields entries at 0 and 16, since 32 + 16
    // exceeds 40.
    for (uint64_t s = offset; s + kSymSize <= uint64_t{offset} + size; s += kSymSize) {
      uint32_t name = r.u32(s);
      // A bad name skips one symbol and does not refuse the image. This also keeps the length
      // passed to strnlen at one or more.
      if (name >= str_size) {
        continue;
      }
      const char* text = reinterpret_cast<const char*>(r.bytes.data() + str_off + name);
      size_t len = strnlen(text, str_size - name);
      if (len == str_size - name) {
        continue;  // unterminated name
      }
      std::string_view n(text, len);
      SymbolInfo info{r.u32(s + 4), r.u32(s + 8)};
      // The low four bits hold the symbol type. The start-up names below are matched whatever
      // their type.
      if ((r.bytes[s + 12] & 0xF) == kSttFunc && len > 0) {
        // A value of 0x8001 is stored as address 0x8000 with thumb set.
        image.functions.push_back(
            {std::string(n), info.value & ~1u, info.size, (info.value & 1u) != 0});
      }
      if (n == "_start") {
        symbols.start = info;
      } else if (n == "_initStack") {
        symbols.stack = info;
      } else if (n == "_initStackSize") {
        symbols.stack_size = info;
      }
    }
  }
  return {};
}

// Finds the one segment that holds the whole range; a range crossing two adjacent segments gives
// null. With file_backed, the zero-filled tail does not count: for a segment at 0x1000 with 0x100
// data bytes and memsz 0x200, four bytes at 0x10FE are found only when file_backed is false. The
// pointer refers into image.segments, so it is valid only while that vector is unchanged.
const Segment* segment_holding(const ElfImage& image, uint32_t addr, uint32_t len,
                               bool file_backed) {
  for (const Segment& seg : image.segments) {
    uint64_t limit = file_backed ? seg.data.size() : seg.memsz;
    if (addr >= seg.vaddr && uint64_t{addr} - seg.vaddr + len <= limit) {
      return &seg;
    }
  }
  return nullptr;
}

}  // namespace

// The order matters: the header check makes the later fixed-offset reads valid, and the segments
// must be in place before the entry and stack are looked up in them.
Result<ElfImage> parse_elf(std::span<const uint8_t> file) {
  ElfImage image;
  Reader r{file};
  if (auto header = check_header(r); !header) return Unexpected(std::move(header).error());
  if (auto segments = read_segments(r, image); !segments) {
    return Unexpected(std::move(segments).error());
  }
  StartupSymbols symbols;
  if (auto sections = read_sections(r, image, symbols); !sections) {
    return Unexpected(std::move(sections).error());
  }
  const auto& [start, stack, stack_size] = symbols;

  // Non-writable segments are read-only as a whole; the sections refine
  // writable segments that also hold code or constants.
  for (const Segment& seg : image.segments) {
    if (!seg.writable) {
      image.read_only.push_back({seg.vaddr, seg.memsz});
    }
  }

  // The _start symbol takes precedence over the entry field of the header.
  image.entry = start ? start->value : r.u32(24);
  if (image.entry & 1) {
    return refuse(
        fmt::format("entry point 0x{:08X} is Thumb code; _start must be ARM code", image.entry));
  }
  if (image.entry & 2) {
    return refuse(fmt::format("entry point 0x{:08X} is not word-aligned", image.entry));
  }
  // The first instruction must come from the file's bytes, not from the zero-filled tail.
  const Segment* entry_seg = segment_holding(image, image.entry, 4, true);
  if (!entry_seg || !entry_seg->executable) {
    return refuse(fmt::format("entry point 0x{:08X} lies in no executable segment", image.entry));
  }

  // The stack size is the symbol's own size unless _initStackSize exists. That symbol's value is
  // the address of a word holding the size, so the word is read from the image.
  if (stack) {
    uint32_t size = stack->size;
    if (stack_size) {
      const Segment* seg = segment_holding(image, stack_size->value, 4, true);
      if (!seg) {
        return refuse("_initStackSize is not an initialised word of the image");
      }
      // The lookup above proved that four data bytes start at this offset. For a segment at 0x2000
      // and a symbol at 0x2010, the word is read at offset 0x10.
      size_t off = stack_size->value - seg->vaddr;
      size = Reader{seg->data}.u32(off);
    }
    // A size of zero leaves init_stack unset and is not an error.
    if (size > 0) {
      // The stack may lie in zero-filled memory, so the full memory size is the limit here.
      if (!segment_holding(image, stack->value, size, false)) {
        return refuse(
            fmt::format("_initStack {} lies outside the image", range_text(stack->value, size)));
      }
      image.init_stack = AddressRange{stack->value, size};
    }
  }
  return image;
}

Result<ElfImage> load_elf_file(hostio::InputRegistry& inputs, const std::string& path) {
  // Bounded before it is read: no image larger than the memory the emulator
  // maps can be one it runs.
  auto bytes =
      hostio::read_input(inputs, path, hostio::quote_option("image", path), kMaxImageBytes);
  if (!bytes) return Unexpected(std::move(bytes).error());
  auto image = parse_elf(*bytes);
  // Every error from parse_elf is made by refuse, so wrapping it again adds the path and keeps the
  // exit status.
  if (!image) return refuse(fmt::format("{}: {}", hostio::excerpt(path), image.error().message));
  // The hash covers the whole file as read, including bytes that belong to no segment.
  image->sha256 = hostio::sha256_hex(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return image;
}

}  // namespace tarn::emu
