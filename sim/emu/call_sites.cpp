// See call_sites.h. Encodings as ARMv5TE defines them: Thumb BL/BLX
// (immediate) is a prefix 11110 then a suffix 11111 (BL) or 11101 (BLX),
// BLX (register) 010001111; ARM BL is cond 1011, BLX (immediate) 1111101H,
// BLX (register) cond 0001 0010 1111 1111 1111 0011.
#include "sim/emu/call_sites.h"

#include "common/byte_order.h"

namespace tarn::emu {

CallSites::CallSites(std::span<const Segment> segments) {
  for (const Segment& s : segments) {
    if (s.executable) code_.push_back({s.vaddr, s.data});
  }
}

bool CallSites::read(uint32_t addr, uint32_t size, uint32_t* value) const {
  for (const Code& c : code_) {
    if (addr < c.addr || uint64_t{addr} + size > uint64_t{c.addr} + c.bytes.size()) continue;
    const uint8_t* p = c.bytes.data() + (addr - c.addr);
    *value = size == 2 ? load_be16(p) : load_be32(p);
    return true;
  }
  return false;
}

bool CallSites::ends_with_call(uint32_t addr, uint32_t instructions, bool thumb) const {
  if (instructions == 0) return false;
  uint32_t last = 0;
  if (thumb) {
    const uint32_t at = addr + 2 * (instructions - 1);
    if (!read(at, 2, &last)) return false;
    if ((last & 0xFF87) == 0x4780) return true;  // BLX Rm
    const uint32_t suffix = last & 0xF800;
    if (suffix != 0xF800 && suffix != 0xE800) return false;
    // The prefix, unless the block began between the halves.
    uint32_t prefix = 0;
    return instructions == 1 || (read(at - 2, 2, &prefix) && (prefix & 0xF800) == 0xF000);
  }
  if (!read(addr + 4 * (instructions - 1), 4, &last)) return false;
  if ((last & 0xFE000000) == 0xFA000000) return true;  // BLX (immediate)
  if (last >> 28 == 0xF) return false;
  return (last & 0x0F000000) == 0x0B000000 || (last & 0x0FFFFFF0) == 0x012FFF30;
}

}  // namespace tarn::emu
