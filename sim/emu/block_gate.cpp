// A block is scanned in the state it runs in. The engine runs a Thumb BL/BLX
// prefix and the suffix behind it as one instruction, and a prefix followed
// by anything else as a 32-bit Thumb-2 form; a suffix alone it runs as
// ARMv5TE does.
#include "sim/emu/block_gate.h"

#include "sim/emu/armv5te_decode.h"
#include "sim/emu/armv5te_unpredictable.h"
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kPageBits = 12;
// ARM MSR CPSR_<no fields>, #imm (any condition but the unconditional space).
constexpr uint32_t kMsrNoFieldsMask = 0x0FFFF000, kMsrNoFields = 0x0320F000;

}  // namespace

std::optional<GateStop> BlockGate::check(uint32_t addr, uint32_t size, bool thumb) {
  uint32_t key = (addr & ~1u) | (thumb ? 1 : 0);
  auto it = verdicts_.find(key);
  if (it != verdicts_.end() && it->second.size == size) {
    return it->second.stop;
  }
  std::optional<GateStop> stop = scan(addr & ~1u, size, thumb);
  verdicts_[key] = {size, stop};
  pages_.insert(addr >> kPageBits);
  return stop;
}

void BlockGate::invalidate(uint32_t addr, uint64_t len) {
  if (len == 0 || verdicts_.empty()) return;
  // A block may start on the page before the one written.
  uint64_t first = (addr >> kPageBits) == 0 ? 0 : (addr >> kPageBits) - 1;
  uint64_t last = (uint64_t{addr} + len - 1) >> kPageBits;
  bool touched = false;
  for (uint64_t p = first; p <= last && !touched; ++p)
    touched = pages_.count(static_cast<uint32_t>(p)) != 0;
  if (!touched) return;
  for (auto it = verdicts_.begin(); it != verdicts_.end();) {
    uint64_t start = it->first & ~1u;
    bool overlaps = start < uint64_t{addr} + len && start + it->second.size > addr;
    it = overlaps ? verdicts_.erase(it) : std::next(it);
  }
}

std::optional<GateStop> BlockGate::scan(uint32_t addr, uint32_t size, bool thumb) const {
  return thumb ? scan_thumb(addr, size) : scan_arm(addr, size);
}

std::optional<GateStop> BlockGate::scan_thumb(uint32_t addr, uint32_t size) const {
  uint64_t end = uint64_t{addr} + size;
  for (uint64_t a = addr; a < end;) {
    uint32_t at = static_cast<uint32_t>(a);
    uint16_t h = 0, other = 0;
    if (!fetch_(at, h)) return GateStop{GateStop::kUndefined, at};
    if (thumb_is_bl_prefix(h)) {
      bool pair = fetch_(at + 2, other) && thumb_is_bl_suffix(other);
      if (pair && a + 2 < end) {  // the engine runs the pair as one instruction
        if (breakpoint_(at + 2)) return GateStop{GateStop::kPairSplit, at};
        a += 4;
        continue;
      }
      if (!pair && a + 2 < end) return GateStop{GateStop::kBlPrefix, at};
    } else if (thumb_is_bl_suffix(h)) {
      // A suffix on its own branches from LR, as the engine runs it.
    } else if (!thumb_v5te_defined(h) || thumb_unpredictable(h)) {
      return GateStop{GateStop::kUndefined, at};
    }
    a += 2;
  }
  return std::nullopt;
}

std::optional<GateStop> BlockGate::scan_arm(uint32_t addr, uint32_t size) const {
  uint64_t end = uint64_t{addr} + size;
  for (uint64_t a = addr; a + 4 <= end; a += 4) {
    uint32_t at = static_cast<uint32_t>(a);
    uint16_t hi = 0, lo = 0;
    if (!fetch_(at, hi) || !fetch_(at + 2, lo)) return GateStop{GateStop::kUndefined, at};
    uint32_t insn = static_cast<uint32_t>(hi) << 16 | lo;
    if ((insn >> 28) != 0xF && (insn & kMsrNoFieldsMask) == kMsrNoFields) {
      return GateStop{GateStop::kNoOp, at};
    }
    if (!arm_v5te_defined(insn) || arm_unpredictable(insn)) {
      return GateStop{GateStop::kUndefined, at};
    }
    if (arm_is_swp(insn)) return GateStop{GateStop::kSwap, at};
    if (arm_is_mrs_cpsr(insn)) return GateStop{GateStop::kMrsCpsr, at};
  }
  return std::nullopt;
}

}  // namespace tarn::emu
