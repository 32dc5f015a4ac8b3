// An in-memory GuestMemory for tests: one block of program memory at a base
// address (words big- or little-endian), an optional read-only part at its
// start standing in for image text, and a kernel region for reply records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "sim/platform/guest_memory.h"

namespace tarn::platform {

// Resolves each checked access through one lookup that maps a guest address range to host storage
// or refuses it. Word and string access are built on byte access, so they share its bounds and
// write rules. The raw pointer helper bypasses that lookup, which lets a test fill the read-only
// part that checked writes refuse, but its addresses must lie in the program block.
class FakeGuestMemory final : public GuestMemory {
 public:
  static constexpr uint32_t kKernelBase = 0x7000'0000;
  static constexpr uint32_t kKernelSize = 0x1000;

  FakeGuestMemory(uint32_t base, uint32_t size, bool big_endian = true, uint32_t read_only = 0)
      : base_(base),
        bytes_(size),
        big_endian_(big_endian),
        read_only_(read_only),
        kernel_(kKernelSize) {}

  bool read_bytes(uint32_t addr, std::span<uint8_t> out) const override {
    const uint8_t* p = find(addr, out.size(), false);
    if (!p) return false;
    std::copy(p, p + out.size(), out.begin());
    return true;
  }
  bool write_bytes(uint32_t addr, std::span<const uint8_t> data) override {
    uint8_t* p = const_cast<uint8_t*>(find(addr, data.size(), true));
    if (!p) return false;
    std::copy(data.begin(), data.end(), p);
    return true;
  }
  bool read_word(uint32_t addr, uint32_t& out) const override {
    uint8_t b[4];
    if (addr % 4 != 0 || !read_bytes(addr, b)) return false;
    out = load32(b, order());
    return true;
  }
  bool write_word(uint32_t addr, uint32_t v) override {
    if (addr % 4 != 0) return false;
    uint8_t b[4];
    store32(b, v, order());
    return write_bytes(addr, b);
  }
  bool read_string(uint32_t addr, uint32_t max, std::string& out) const override {
    out.clear();
    // The bound is inclusive, so max counts characters without the terminator: with max 3, "abc"
    // passes, while "abcd" returns false after its four characters have gone into out.
    for (uint32_t i = 0; i <= max; ++i) {
      uint8_t c;
      if (!read_bytes(addr + i, std::span<uint8_t>(&c, 1))) return false;
      if (c == 0) return true;
      out.push_back(static_cast<char>(c));
    }
    return false;
  }
  uint32_t kernel_region_base() const override { return kKernelBase; }
  uint32_t kernel_region_size() const override { return kKernelSize; }

  // Test helpers: direct access by guest address.
  void put_string(uint32_t addr, std::string_view s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    std::copy(b.begin(), b.end(), raw(addr));
  }
  uint8_t* raw(uint32_t addr) { return bytes_.data() + (addr - base_); }
  uint32_t word(uint32_t addr) const {
    // A failed read leaves v untouched, so a misaligned or unmapped address gives 0, the same as a
    // stored zero.
    uint32_t v = 0;
    read_word(addr, v);
    return v;
  }

 private:
  ByteOrder order() const { return big_endian_ ? ByteOrder::big : ByteOrder::little; }
  const uint8_t* find(uint32_t addr, size_t n, bool write) const {
    // Sums are taken in 64 bits so that a range near the top cannot wrap: 0xFFFFFFFC plus 8 gives
    // 0x100000004, not 4, and fails the bound.
    const uint64_t a = addr;
    if (a >= base_ && a + n <= base_ + uint64_t{bytes_.size()}) {
      // Testing the start is enough because the read-only part comes first: a range starting at or
      // past its end cannot reach back into it.
      if (write && a < uint64_t{base_} + read_only_) return nullptr;
      return bytes_.data() + (a - base_);
    }
    if (a >= kKernelBase && a + n <= uint64_t{kKernelBase} + kKernelSize)
      return kernel_.data() + (a - kKernelBase);
    return nullptr;
  }

  uint32_t base_;
  std::vector<uint8_t> bytes_;
  bool big_endian_;
  uint32_t read_only_;
  std::vector<uint8_t> kernel_;
};

}  // namespace tarn::platform
