/* The tests' view of the device's build outputs, read with libelf: static
   libraries (ar archives) and their big-endian ELF32 relocatable objects, and
   the linked program image. libelf checks the file's structure; a file it
   refuses, or one that is not big-endian ELF32, throws std::runtime_error
   naming what was wrong. The reader copies out what the checks look at
   (sections, segments, every symbol) and keeps the bytes for section data.

   The emulator has its own loader (sim/emu/elf_image.h); it refuses anything
   but an executable and keeps only what it loads, while these checks look at
   objects too, and at every section and symbol. */
#ifndef TESTS_IMAGE_ELF_READER_H
#define TESTS_IMAGE_ELF_READER_H

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace detail {

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + elf_errmsg(-1));
}

struct ElfEnd {
  void operator()(Elf* e) const { elf_end(e); }
};
using ElfHandle = std::unique_ptr<Elf, ElfEnd>;

// libelf over bytes the caller keeps alive (libelf reads them in place).
inline ElfHandle open_memory(std::vector<uint8_t>& bytes) {
  if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf");
  ElfHandle e(elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size()));
  if (!e) fail("elf_memory");
  return e;
}

}  // namespace detail

struct ArMember {
  std::string name;
  std::vector<uint8_t> data;
};

// The members of an ar archive in order, without its symbol and long-name
// tables.
inline std::vector<ArMember> read_archive(std::vector<uint8_t> ar) {
  detail::ElfHandle archive = detail::open_memory(ar);
  if (elf_kind(archive.get()) != ELF_K_AR) throw std::runtime_error("not an ar archive");
  std::vector<ArMember> members;
  // Members are read in place; elf_next says when the last one is done.
  for (Elf_Cmd cmd = ELF_C_READ_MMAP; cmd != ELF_C_NULL;) {
    detail::ElfHandle member(elf_begin(-1, cmd, archive.get()));
    if (!member) detail::fail("archive member");
    const Elf_Arhdr* h = elf_getarhdr(member.get());
    if (!h) detail::fail("archive member header");
    const std::string name = h->ar_name ? h->ar_name : "";
    if (name != "/" && name != "//" && name != "/SYM64/") {
      size_t size = 0;
      const char* data = elf_rawfile(member.get(), &size);
      if (!data && size != 0) detail::fail("archive member " + name);
      members.push_back({name, std::vector<uint8_t>(data, data + size)});
    }
    cmd = elf_next(member.get());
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

constexpr uint32_t kShtSymtab = SHT_SYMTAB, kShtRel = SHT_REL, kShtNobits = SHT_NOBITS;
constexpr uint32_t kShfWrite = SHF_WRITE;
constexpr uint32_t kPtLoad = PT_LOAD, kPfW = PF_W;
constexpr uint8_t kSttFunc = STT_FUNC;
constexpr uint16_t kEmArm = EM_ARM;

// A big-endian ELF32 file. Class and data encoding are refused here, not
// reported; a check that asserts them looks at bytes 4 and 5 of the file
// before constructing the reader.
class Elf32be {
 public:
  explicit Elf32be(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {
    detail::ElfHandle e = detail::open_memory(b_);
    if (elf_kind(e.get()) != ELF_K_ELF) throw std::runtime_error("not an ELF file");
    const char* ident = elf_getident(e.get(), nullptr);
    if (!ident || ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2MSB)
      throw std::runtime_error("not ELF32 big-endian");
    GElf_Ehdr eh;
    if (!gelf_getehdr(e.get(), &eh)) detail::fail("ELF header");
    type_ = eh.e_type;
    machine_ = eh.e_machine;
    entry_ = static_cast<uint32_t>(eh.e_entry);

    size_t phnum = 0, shnum = 0, shstrndx = 0;
    if (elf_getphdrnum(e.get(), &phnum) != 0) detail::fail("program headers");
    for (size_t i = 0; i < phnum; i++) {
      GElf_Phdr p;
      if (!gelf_getphdr(e.get(), static_cast<int>(i), &p)) detail::fail("program header");
      segments_.push_back(
          {p.p_type, u32(p.p_offset), u32(p.p_vaddr), u32(p.p_filesz), u32(p.p_memsz), p.p_flags});
    }
    if (elf_getshdrnum(e.get(), &shnum) != 0) detail::fail("section headers");
    if (shnum != 0 && elf_getshdrstrndx(e.get(), &shstrndx) != 0)
      detail::fail("section name table");
    for (size_t i = 0; i < shnum; i++) {
      Elf_Scn* scn = elf_getscn(e.get(), i);
      GElf_Shdr s;
      if (!scn || !gelf_getshdr(scn, &s)) detail::fail("section header");
      const char* name = elf_strptr(e.get(), shstrndx, s.sh_name);
      if (!name) detail::fail("section name");
      sections_.push_back({name, s.sh_type, u32(s.sh_flags), u32(s.sh_addr), u32(s.sh_offset),
                           u32(s.sh_size), s.sh_link, s.sh_info, u32(s.sh_addralign),
                           u32(s.sh_entsize)});
      // libelf has bounded the section by the file; this keeps content() in it.
      if (s.sh_type != SHT_NOBITS && s.sh_offset + s.sh_size > b_.size())
        throw std::runtime_error("section " + std::string(name) + " runs past the file");
      if (s.sh_type == SHT_SYMTAB) read_symbols(e.get(), scn, s);
    }
  }

  uint16_t type() const { return type_; }
  uint16_t machine() const { return machine_; }
  uint32_t entry() const { return entry_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  // Every symbol table's entries in file order, null entries included.
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }

  // A section's bytes as they lie in the file (big-endian).
  std::span<const uint8_t> content(const ElfSection& s) const {
    if (s.type == kShtNobits) return {};
    return {b_.data() + s.offset, s.size};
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
  void read_symbols(Elf* e, Elf_Scn* scn, const GElf_Shdr& table) {
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) detail::fail("symbol table");
    const size_t count = table.sh_entsize ? table.sh_size / table.sh_entsize : 0;
    for (size_t i = 0; i < count; i++) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) detail::fail("symbol");
      const char* name = elf_strptr(e, table.sh_link, sym.st_name);
      if (!name) detail::fail("symbol name");
      symbols_.push_back({name, u32(sym.st_value), u32(sym.st_size),
                          static_cast<uint8_t>(GELF_ST_TYPE(sym.st_info)),
                          static_cast<uint8_t>(GELF_ST_BIND(sym.st_info)), sym.st_shndx});
    }
  }
  static uint32_t u32(uint64_t v) { return static_cast<uint32_t>(v); }

  std::vector<uint8_t> b_;
  uint16_t type_ = 0, machine_ = 0;
  uint32_t entry_ = 0;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace tarn::test

#endif
