// See watchpoints.h.
#include "sim/emu/watchpoints.h"

#include <algorithm>

#include "sim/emu/core.h"

namespace tarn::emu {
namespace {

bool triggers(WatchKind kind, bool write) {
  // For the two single-direction kinds both sides must agree: kWrite with a write gives true ==
  // true, and kRead with a read gives false == false.
  return kind == WatchKind::kAccess || (kind == WatchKind::kWrite) == write;
}

}  // namespace

bool WatchSet::insert(const Watchpoint& w) {
  // The sum is taken in 64 bits so the top of memory stays usable: address 0xFFFFFFFC with length
  // 4 ends exactly at 2^32 and is accepted, while length 5 is refused.
  if (w.len == 0 || w.len > kMaxLength || uint64_t{w.addr} + w.len > (uint64_t{1} << 32)) {
    return false;
  }
  // Looked up before the capacity test, so repeating a watchpoint succeeds even when the set is
  // full.
  if (std::find(all_.begin(), all_.end(), w) != all_.end()) return true;
  if (all_.size() == kMax) return false;
  all_.push_back(w);
  return true;
}

bool WatchSet::remove(const Watchpoint& w) {
  auto it = std::find(all_.begin(), all_.end(), w);
  if (it == all_.end()) return false;
  all_.erase(it);
  return true;
}

std::optional<WatchHit> WatchSet::match(uint32_t addr, uint64_t size, bool write) const {
  const uint64_t end = uint64_t{addr} + size;
  for (const Watchpoint& w : all_) {
    const uint64_t w_end = uint64_t{w.addr} + w.len;
    // Both ranges are half-open: a 4-byte access at 0x100 misses a watchpoint starting at 0x104.
    if (!triggers(w.kind, write) || addr >= w_end || w.addr >= end) continue;
    return WatchHit{w.kind, std::max(addr, w.addr), addr, static_cast<uint32_t>(size), write};
  }
  return std::nullopt;
}

bool WatchSet::touches(uint64_t addr, uint64_t size, bool reads_only) const {
  return std::any_of(all_.begin(), all_.end(), [&](const Watchpoint& w) {
    return (!reads_only || w.kind != WatchKind::kWrite) && addr < uint64_t{w.addr} + w.len &&
           w.addr < addr + size;
  });
}

void WatchUndo::note_write(const WatchSet& set, uint32_t addr, const uint8_t* old, uint32_t size) {
  // One watched byte is enough to save the whole write, unwatched neighbours included.
  if (set.touches(addr, size)) written.push_back({addr, std::vector<uint8_t>(old, old + size)});
}

void WatchUndo::restore(Core& core) const {
  // Newest first, so a byte written twice gets its oldest contents.
  for (auto it = written.rbegin(); it != written.rend(); ++it) core.write(it->addr, it->old);
  core.set_reg(kCpsr, regs[16]);
  for (unsigned n = 0; n < 16; ++n) core.set_reg(n, regs[n]);
}

}  // namespace tarn::emu
