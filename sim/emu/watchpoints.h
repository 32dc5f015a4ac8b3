// Data watchpoints, as both cores and the device model's memory see them.
//
// A watchpoint is a byte range and the accesses that trigger it: writes,
// reads, or both (gdb's Z2, Z3 and Z4). The cores stop *before* an
// instruction whose access hits one, as ARM debug hardware does (gdb steps
// over it itself): each core notes the registers before every instruction
// while watchpoints are set, and the old contents of the watched bytes a hit
// is about to write, and puts both back (restore) when it stops. Accesses by
// the device model (the drive filling a buffer, a reply record) are matched
// in MappedMemory instead and stop once the kernel call that made them is
// done. An empty set costs the cores nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::emu {

class Core;

enum class WatchKind : uint8_t { kWrite = 2, kRead = 3, kAccess = 4 };  // gdb's Z types

struct Watchpoint {
  WatchKind kind;
  uint32_t addr;
  uint32_t len;
  friend bool operator==(const Watchpoint&, const Watchpoint&) = default;
};

struct WatchHit {
  WatchKind kind;        // the watchpoint's
  uint32_t addr;         // the first byte of the watchpoint the access touched
  uint32_t access_addr;  // the access itself
  uint32_t access_size;
  bool write;
};

class WatchSet {
 public:
  static constexpr size_t kMax = 64;
  static constexpr uint32_t kMaxLength = 1u << 20;

  // False for an empty or too long range, one past the 32-bit space, or a
  // full set. Inserting one twice keeps one.
  bool insert(const Watchpoint& w);
  bool remove(const Watchpoint& w);
  bool empty() const { return all_.empty(); }
  const std::vector<Watchpoint>& all() const { return all_; }

  // The first watchpoint the access triggers.
  std::optional<WatchHit> match(uint32_t addr, uint64_t size, bool write) const;
  // Whether the range holds a watched byte (of any kind, or of one a read
  // triggers).
  bool touches(uint64_t addr, uint64_t size, bool reads_only = false) const;

 private:
  std::vector<Watchpoint> all_;
};

// What an instruction that hit a watchpoint had changed, to be put back.
struct WatchUndo {
  std::array<uint32_t, 17> regs{};  // r0-r15 and CPSR before it
  struct Bytes {
    uint32_t addr;
    std::vector<uint8_t> old;
  };
  std::vector<Bytes> written;  // old contents of watched bytes it wrote, oldest first

  // Notes the old contents of the watched bytes of a write about to happen.
  void note_write(const WatchSet& set, uint32_t addr, const uint8_t* old, uint32_t size);
  // Puts the registers and the bytes back on the core.
  void restore(Core& core) const;
};

}  // namespace tarn::emu
