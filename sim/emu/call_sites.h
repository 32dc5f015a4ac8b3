// Which blocks of the image end with a call (BL or BLX), read from the
// image's code: the profile sees only block addresses, and a block at a
// function's own entry is a call of itself (recursion) only when the block
// before it ended with one; a branch back to the entry is a loop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/emu/elf_image.h"

namespace tarn::emu {

class CallSites {
 public:
  CallSites() = default;  // no code: no block ends with a call
  explicit CallSites(std::span<const Segment> segments);

  // Whether the block at addr of `instructions` instructions, in Thumb or
  // ARM state, ends with BL or BLX (immediate or register). A Thumb BL pair
  // counts as two instructions.
  bool ends_with_call(uint32_t addr, uint32_t instructions, bool thumb) const;

 private:
  // The big-endian bytes at [addr, addr + size), if the image holds them.
  bool read(uint32_t addr, uint32_t size, uint32_t* value) const;

  struct Code {
    uint32_t addr;
    std::vector<uint8_t> bytes;
  };
  std::vector<Code> code_;
};

}  // namespace tarn::emu
