// What a block observer keeps per block (its price, its run count), found
// again each time the block runs. A block is its address, its length and its
// state; a direct-mapped cache in front of the table lets the blocks of a hot
// loop skip the hash table, so that observing costs little next to running.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace tarn::emu {

template <class T>
class BlockTable {
 public:
  // The entry of the block, made by make() the first time it is seen.
  template <class Make>
  T& get(uint32_t addr, uint32_t instructions, bool thumb, Make&& make) {
    const uint64_t key = uint64_t{addr} | uint64_t{instructions} << 32 | (thumb ? 1ull << 63 : 0);
    Slot& slot = cache_[(addr >> 1 ^ instructions * 40503u) % kSlots];
    if (slot.value && slot.key == key) return *slot.value;
    auto it = table_.find(key);
    if (it == table_.end()) it = table_.emplace(key, make()).first;
    slot = {key, &it->second};  // an unordered_map's values keep their addresses
    return it->second;
  }

  // Every entry, by key (the address in the low 32 bits).
  const std::unordered_map<uint64_t, T>& entries() const { return table_; }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint64_t key = 0;
    T* value = nullptr;
  };
  std::unordered_map<uint64_t, T> table_;
  std::array<Slot, kSlots> cache_{};
};

}  // namespace tarn::emu
