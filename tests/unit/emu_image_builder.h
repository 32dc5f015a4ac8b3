// Builds small big-endian ARM ELF executables in memory for the emulator's
// tests: segments from hand-encoded instruction words, an optional symbol
// table, and header fields a test may spoil on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/support/arm_code.h"

namespace tarn::emu::testing {

inline constexpr uint32_t kPfX = 1, kPfW = 2, kPfR = 4;
inline constexpr uint32_t kCodeBase = 0x10000000;

class ElfBuilder {
 public:
  struct Seg {
    uint32_t vaddr;
    std::vector<uint8_t> bytes;
    uint32_t memsz;
    uint32_t flags;
  };
  struct Sym {
    std::string name;
    uint32_t value, size;
    bool function = false;  // STT_FUNC, else STT_OBJECT
  };

  // Header fields, correct by default.
  uint8_t elf_class = 1;  // ELFCLASS32
  uint8_t data = 2;       // ELFDATA2MSB
  uint16_t type = 2;      // ET_EXEC
  uint16_t machine = 40;  // EM_ARM
  uint32_t entry = kCodeBase;

  std::vector<Seg> segments;
  std::vector<Sym> symbols;

  // Code or constants as big-endian words (read/execute).
  ElfBuilder& code(uint32_t vaddr, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words) append32(b, w);
    segments.push_back({vaddr, b, static_cast<uint32_t>(b.size()), kPfR | kPfX});
    return *this;
  }
  // Zero-filled storage (read/write).
  ElfBuilder& storage(uint32_t vaddr, uint32_t size) {
    segments.push_back({vaddr, {}, size, kPfR | kPfW});
    return *this;
  }
  ElfBuilder& symbol(std::string name, uint32_t value, uint32_t size = 0) {
    symbols.push_back({std::move(name), value, size});
    return *this;
  }
  // A function symbol (value with the Thumb bit for Thumb code).
  ElfBuilder& function(std::string name, uint32_t value, uint32_t size) {
    symbols.push_back({std::move(name), value, size, true});
    return *this;
  }

  std::vector<uint8_t> build() const {
    // Layout: header, program headers, segment bytes, symbol and string
    // tables, section headers (null, .symtab, .strtab).
    std::vector<uint8_t> f(52 + 32 * segments.size(), 0);
    std::vector<uint32_t> offsets;
    for (const Seg& s : segments) {
      align4(f);
      offsets.push_back(static_cast<uint32_t>(f.size()));
      f.insert(f.end(), s.bytes.begin(), s.bytes.end());
    }
    uint32_t symoff = 0, stroff = 0, shoff = 0;
    std::vector<uint8_t> strtab{0};
    if (!symbols.empty()) {
      align4(f);
      symoff = static_cast<uint32_t>(f.size());
      f.resize(f.size() + 16, 0);  // the null symbol
      for (const Sym& s : symbols) {
        append32(f, static_cast<uint32_t>(strtab.size()));
        strtab.insert(strtab.end(), s.name.begin(), s.name.end());
        strtab.push_back(0);
        append32(f, s.value);
        append32(f, s.size);
        f.push_back(s.function ? 0x12 : 0x11);  // STB_GLOBAL, STT_FUNC or STT_OBJECT
        f.push_back(0);
        append16(f, 1);
      }
      stroff = static_cast<uint32_t>(f.size());
      f.insert(f.end(), strtab.begin(), strtab.end());
      align4(f);
      shoff = static_cast<uint32_t>(f.size());
      f.resize(f.size() + 40, 0);
      section(f, 2, symoff, 16 * static_cast<uint32_t>(symbols.size() + 1),
              2);                                                      // SHT_SYMTAB, link 2
      section(f, 3, stroff, static_cast<uint32_t>(strtab.size()), 0);  // SHT_STRTAB
    }

    std::vector<uint8_t> h;
    h.insert(h.end(), {0x7f, 'E', 'L', 'F', elf_class, data, 1, 0});
    h.resize(16, 0);
    append16(h, type);
    append16(h, machine);
    append32(h, 1);
    append32(h, entry);
    append32(h, 52);     // e_phoff
    append32(h, shoff);  // e_shoff
    append32(h, 0x05000200);
    append16(h, 52);
    append16(h, 32);
    append16(h, static_cast<uint16_t>(segments.size()));
    append16(h, 40);
    append16(h, symbols.empty() ? 0 : 3);
    append16(h, 0);
    for (size_t i = 0; i < segments.size(); ++i) {
      const Seg& s = segments[i];
      append32(h, 1);  // PT_LOAD
      append32(h, offsets[i]);
      append32(h, s.vaddr);
      append32(h, s.vaddr);
      append32(h, static_cast<uint32_t>(s.bytes.size()));
      append32(h, s.memsz);
      append32(h, s.flags);
      append32(h, 4);
    }
    std::copy(h.begin(), h.end(), f.begin());
    return f;
  }

  static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { store_be32(&b[at], v); }

 private:
  static void append16(std::vector<uint8_t>& b, uint16_t v) {
    b.resize(b.size() + 2);
    store_be16(&b[b.size() - 2], v);
  }
  static void append32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    store_be32(&b[b.size() - 4], v);
  }
  static void align4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }
  static void section(std::vector<uint8_t>& f, uint32_t type, uint32_t off, uint32_t size,
                      uint32_t link) {
    append32(f, 0);  // name
    append32(f, type);
    append32(f, 0);  // flags
    append32(f, 0);  // addr
    append32(f, off);
    append32(f, size);
    append32(f, link);
    append32(f, 0);
    append32(f, 4);
    append32(f, type == 2 ? 16 : 0);
  }
};

}  // namespace tarn::emu::testing
