/* A small, bounds-checked reader for the device's build outputs: static
   libraries (ar archives in the GNU format), the big-endian ELF32 relocatable
   objects inside them, and the linked program image. Every offset and size
   read from a file is checked against the file before use; a malformed file
   throws std::runtime_error naming what was wrong.

   The emulator has its own loader (sim/emu/elf_image.h); it refuses anything
   but an executable and keeps only what it loads, while these checks look at
   objects too, and at every section and symbol. */
#ifndef TESTS_UNIT_ELF_READER_H
#define TESTS_UNIT_ELF_READER_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ArMember {
  std::string name;
  std::vector<uint8_t> data;
};

inline std::vector<ArMember> read_archive(const std::vector<uint8_t>& ar) {
  if (ar.size() < 8 || std::memcmp(ar.data(), "!<arch>\n", 8) != 0)
    throw std::runtime_error("not an ar archive");
  std::vector<ArMember> members;
  std::string long_names;
  size_t pos = 8;
  while (pos < ar.size()) {
    if (ar.size() - pos < 60) throw std::runtime_error("truncated member header");
    const char* h = reinterpret_cast<const char*>(&ar[pos]);
    if (h[58] != '`' || h[59] != '\n') throw std::runtime_error("bad member header magic");
    std::string size_field(h + 48, 10);
    size_t size = 0;
    for (char c : size_field) {
      if (c == ' ') break;
      if (c < '0' || c > '9') throw std::runtime_error("bad member size");
      size = size * 10 + static_cast<size_t>(c - '0');
    }
    pos += 60;
    if (ar.size() - pos < size) throw std::runtime_error("member runs past the archive");
    std::string name(h, 16);
    name.erase(name.find_last_not_of(' ') + 1);
    std::vector<uint8_t> data(ar.begin() + static_cast<std::ptrdiff_t>(pos),
                              ar.begin() + static_cast<std::ptrdiff_t>(pos + size));
    if (name == "//") {
      long_names.assign(data.begin(), data.end());
    } else if (name != "/" && name != "/SYM64/") {
      if (name.size() > 1 && name[0] == '/') {  // "/offset" into the long-name table
        size_t off = std::stoul(name.substr(1));
        if (off >= long_names.size()) throw std::runtime_error("bad long member name");
        name = long_names.substr(off, long_names.find('\n', off) - off);
      }
      if (!name.empty() && name.back() == '/') name.pop_back();
      members.push_back({name, std::move(data)});
    }
    pos += size + (size & 1);
  }
  return members;
}

struct ElfSection {
  std::string name;
  uint32_t type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct ElfSegment {
  uint32_t type, offset, vaddr, filesz, memsz, flags;
};

struct ElfSymbol {
  std::string name;
  uint32_t value, size;
  uint8_t type, bind;
  uint16_t shndx;
};

constexpr uint32_t kShtSymtab = 2, kShtRel = 9, kShtNobits = 8;
constexpr uint32_t kShfWrite = 1;
constexpr uint32_t kPtLoad = 1, kPfW = 2;
constexpr uint8_t kSttFunc = 2;
constexpr uint16_t kEmArm = 40;

// A big-endian ELF32 file. Class and data encoding are refused here, not
// reported; a check that asserts them looks at bytes 4 and 5 of the file
// before constructing the reader.
class Elf32be {
 public:
  explicit Elf32be(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {
    if (b_.size() < 52 || std::memcmp(b_.data(),
                                      "\x7f"
                                      "ELF",
                                      4) != 0)
      throw std::runtime_error("not an ELF file");
    if (b_[4] != 1 || b_[5] != 2) throw std::runtime_error("not ELF32 big-endian");
    type_ = u16(16);
    machine_ = u16(18);
    entry_ = u32(24);
    uint32_t phoff = u32(28), shoff = u32(32);
    uint16_t phentsize = u16(42), phnum = u16(44);
    uint16_t shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    if (phnum != 0 && phentsize != 32) throw std::runtime_error("bad program header size");
    for (uint16_t i = 0; i < phnum; i++) {
      size_t p = checked(phoff + size_t{32} * i, 32);
      segments_.push_back({u32(p), u32(p + 4), u32(p + 8), u32(p + 16), u32(p + 20), u32(p + 24)});
    }
    if (shnum != 0 && shentsize != 40) throw std::runtime_error("bad section header size");
    std::vector<uint32_t> name_offsets;
    for (uint16_t i = 0; i < shnum; i++) {
      size_t h = checked(shoff + size_t{40} * i, 40);
      sections_.push_back({"", u32(h + 4), u32(h + 8), u32(h + 12), u32(h + 16), u32(h + 20),
                           u32(h + 24), u32(h + 28), u32(h + 32), u32(h + 36)});
      name_offsets.push_back(u32(h));
    }
    if (shstrndx >= sections_.size()) throw std::runtime_error("bad section name table index");
    for (size_t i = 0; i < sections_.size(); i++)
      sections_[i].name = string_at(sections_[shstrndx], name_offsets[i]);
    read_symbols();
  }

  uint16_t type() const { return type_; }
  uint16_t machine() const { return machine_; }
  uint32_t entry() const { return entry_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  // Every symbol table's entries in file order, null entries included.
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }

  std::span<const uint8_t> content(const ElfSection& s) const {
    if (s.type == kShtNobits) return {};
    return {&b_[checked(s.offset, s.size)], s.size};
  }

  // Index of the named section, or -1.
  int find_section(const std::string& name) const {
    for (size_t i = 0; i < sections_.size(); i++)
      if (sections_[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // The first symbol of that name, or null.
  const ElfSymbol* symbol(const std::string& name) const {
    for (const ElfSymbol& s : symbols_)
      if (s.name == name) return &s;
    return nullptr;
  }

  // The section a symbol's index names (the null section for an undefined
  // symbol); null for the special indexes.
  const ElfSection* section_of(const ElfSymbol& sym) const {
    return sym.shndx < sections_.size() ? &sections_[sym.shndx] : nullptr;
  }

  // The 32-bit word a linked image holds at `addr`, if a section with
  // contents has it.
  std::optional<uint32_t> word_at(uint32_t addr) const {
    for (const ElfSection& s : sections_)
      if (s.type != kShtNobits && s.addr != 0 && addr >= s.addr &&
          uint64_t{addr} + 4 <= uint64_t{s.addr} + s.size)
        return be32(content(s), addr - s.addr);
    return std::nullopt;
  }

  bool has_relocations_for(int section) const {
    for (const ElfSection& s : sections_)
      if (s.type == kShtRel && s.info == static_cast<uint32_t>(section)) return true;
    return false;
  }

  static uint32_t be32(std::span<const uint8_t> bytes, size_t off) {
    if (off + 4 > bytes.size()) throw std::runtime_error("word read past the section");
    return uint32_t{bytes[off]} << 24 | uint32_t{bytes[off + 1]} << 16 |
           uint32_t{bytes[off + 2]} << 8 | bytes[off + 3];
  }

 private:
  void read_symbols() {
    for (const ElfSection& s : sections_) {
      if (s.type != kShtSymtab) continue;
      if (s.entsize != 16 || s.link >= sections_.size())
        throw std::runtime_error("bad symbol table");
      size_t base = checked(s.offset, s.size);
      for (size_t e = base; e + 16 <= base + s.size; e += 16) {
        symbols_.push_back({string_at(sections_[s.link], u32(e)), u32(e + 4), u32(e + 8),
                            static_cast<uint8_t>(b_[e + 12] & 0xF),
                            static_cast<uint8_t>(b_[e + 12] >> 4), u16(e + 14)});
      }
    }
  }
  size_t checked(size_t off, size_t len) const {
    if (off > b_.size() || b_.size() - off < len)
      throw std::runtime_error("read past the end of the file");
    return off;
  }
  uint16_t u16(size_t off) const {
    return static_cast<uint16_t>(b_[checked(off, 2)] << 8 | b_[off + 1]);
  }
  uint32_t u32(size_t off) const { return be32({&b_[checked(off, 4)], 4}, 0); }
  std::string string_at(const ElfSection& table, uint32_t off) const {
    size_t base = checked(table.offset, table.size);
    if (off >= table.size) throw std::runtime_error("string offset past its table");
    const char* s = reinterpret_cast<const char*>(&b_[base + off]);
    size_t n = strnlen(s, table.size - off);
    if (n == table.size - off) throw std::runtime_error("unterminated string");
    return {s, n};
  }

  std::vector<uint8_t> b_;
  uint16_t type_ = 0, machine_ = 0;
  uint32_t entry_ = 0;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace tarn::test

#endif
