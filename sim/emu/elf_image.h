// A checked reader for the device's program images: ELF32, big-endian, ARM,
// statically linked executables whose loadable segments fit the emulator's
// memory map. Everything the emulator needs is copied out of the file, so the
// file's bytes need not outlive the parse. A refused image fails with
// kExitDataErr and a one-line reason; a file that cannot be read with the
// input helper's status (kExitNoInput, kExitDataErr for one too large,
// kExitIoErr).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "hostio/input_file.h"
#include "sim/emu/memory_map.h"

namespace tarn::emu {

struct Segment {
  uint32_t vaddr = 0;
  uint32_t memsz = 0;
  std::vector<uint8_t> data;  // the file's bytes; the rest up to memsz is zero
  bool writable = false;
  bool executable = false;
};

// A function symbol of the image (STT_FUNC), for the profile.
struct FunctionSymbol {
  std::string name;    // as in the symbol table (mangled for C++)
  uint32_t addr = 0;   // the first instruction, Thumb bit cleared
  uint32_t size = 0;   // bytes; 0 when the symbol gives none
  bool thumb = false;  // the symbol's Thumb bit
};

struct ElfImage {
  uint32_t entry = 0;                      // _start (ARM state), or the header's entry
  std::vector<Segment> segments;           // PT_LOAD segments with memsz > 0
  std::vector<AddressRange> read_only;     // allocated sections the program may not write
  std::optional<AddressRange> init_stack;  // _initStack with its size, if present
  std::vector<FunctionSymbol> functions;   // in symbol-table order
  std::string sha256;                      // of the file, hex (load_elf_file only)
};

// Parses and checks an image held in memory; a refusal is kExitDataErr with
// the reason.
Result<ElfImage> parse_elf(std::span<const uint8_t> file);

// Reads and parses a file, noted as one of the command's inputs; a
// refusal's reason is prefixed with the path.
Result<ElfImage> load_elf_file(hostio::InputRegistry& inputs, const std::string& path);

}  // namespace tarn::emu
