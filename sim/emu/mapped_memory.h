// Program memory for the device model, over the emulator's core.
// The model may touch only what the memory map gives the program (image
// segments, the word-only window, the stacks, the kernel region) and may
// write only where the program may: never the image's code or constants.
// Words are big-endian, as the emulated core stores them.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "sim/emu/core.h"
#include "sim/emu/memory_map.h"
#include "sim/platform/guest_memory.h"

namespace tarn::emu {

class MappedMemory final : public platform::GuestMemory {
 public:
  // The core whose memory this is; set before the first access.
  void attach(Core* core) { core_ = core; }

  // Declares a mapped range; read_only ranges are carved out of writable ones.
  void add_region(AddressRange range, bool writable);
  void add_read_only(AddressRange range);

  bool accessible(uint32_t addr, uint64_t len, bool write) const;

  // Watchpoints the model's own accesses are matched against (null: none);
  // the first hit since the last call is taken here.
  void set_watchpoints(const WatchSet* set) { watches_ = set && !set->empty() ? set : nullptr; }
  std::optional<WatchHit> take_hit() { return std::exchange(hit_, std::nullopt); }

  bool read_bytes(uint32_t addr, std::span<uint8_t> out) const override;
  bool write_bytes(uint32_t addr, std::span<const uint8_t> data) override;
  bool read_word(uint32_t addr, uint32_t& out) const override;
  bool write_word(uint32_t addr, uint32_t value) override;
  bool read_string(uint32_t addr, uint32_t max, std::string& out) const override;
  uint32_t kernel_region_base() const override { return kKernelRegion.base; }
  uint32_t kernel_region_size() const override { return static_cast<uint32_t>(kKernelRegion.size); }

 private:
  struct Region {
    AddressRange range;
    bool writable;
  };
  const Region* region_at(uint64_t addr) const;
  void watch(uint32_t addr, uint64_t size, bool write) const {
    if (watches_ && !hit_) hit_ = watches_->match(addr, size, write);
  }

  Core* core_ = nullptr;
  std::vector<Region> regions_;
  std::vector<AddressRange> read_only_;
  const WatchSet* watches_ = nullptr;
  mutable std::optional<WatchHit> hit_;  // reads are const to the model
};

}  // namespace tarn::emu
