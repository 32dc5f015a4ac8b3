// Random blocks of ARMv5TE code for the differential test of the two cores:
// each block is a short run of ARM or Thumb instructions whose behaviour the
// architecture defines (no UNPREDICTABLE forms), the registers, flags and
// scratch memory it starts from, and an encoding at its end that both cores
// must refuse as undefined and stop at (the always-undefined word, or one of
// the forms ARMv5TE does not define or leaves UNPREDICTABLE). Every load or store is preceded by
// instructions that set its base (and index) register, so its address lies in the scratch area
// whatever the instructions before it computed; forward branches (B, BL, data processing into pc)
// land only on such boundaries. An interworking item switches to code of the other state laid out
// inside it (by BX, BLX, or a load of pc) and comes back by the item's end; SVCs are passed through
// (core_run.h). A block is a function of (seed, index) and the families it may draw from, so a
// failure is reproduced from those.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/emu/memory_map.h"
#include "tests/support/arm_code.h"

namespace tarn::emu::testing {

inline constexpr uint32_t kDiffCode = 0x10000000;
inline constexpr uint32_t kDiffCodeSize = 0x2000;  // room for Thumb literal loads past the block
// Every address a block uses lies within 4 KiB of the middle, which is both
// the stack pointer and the base register's starting value (one ARM immediate).
inline constexpr uint32_t kScratchMiddle = 0x30000000;
inline constexpr AddressRange kScratch{kScratchMiddle - 0x1000, 0x2000};

struct Block {
  uint64_t seed = 0;
  uint64_t index = 0;
  bool thumb = false;
  std::vector<Encoding> code;  // ends with the undefined terminator
  std::array<uint32_t, 16> regs{};
  uint32_t cpsr = 0;
  std::vector<uint8_t> scratch;  // kScratch's initial contents

  std::vector<uint8_t> code_bytes() const;  // big-endian, as the core fetches it
  uint32_t end_pc() const;                  // the terminator's address
};

// Instruction families a block may draw from. A name in `disabled` keeps that
// family (or that corner of one) out of the blocks.
struct BlockOptions {
  bool thumb = false;
  std::set<std::string> disabled;
  // The code area is writable: the families that store over code are on.
  bool writable_code = false;
};

// The family names of one state, for the list of known disagreements.
std::vector<std::string> block_families(bool thumb);

Block make_block(uint64_t seed, uint64_t index, const BlockOptions& options);

}  // namespace tarn::emu::testing
