// Byte order in one place. The device's CPU is big-endian: every multi-byte
// value the host assembles from or writes into guest memory, an ELF image or
// the reference stream goes through these helpers, never through shifts
// written by hand or pointer casts. Header-only, usable by every host layer.
#pragma once

#include <cstdint>

namespace tarn {

enum class ByteOrder { big, little };

// The order of the device's CPU (ARMv5TE with CPSR.E set, BE-8 data).
inline constexpr ByteOrder kCpuOrder = ByteOrder::big;

constexpr uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

constexpr void store_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

constexpr void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

constexpr void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint32_t load32(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::big ? load_be32(p) : load_le32(p);
}

constexpr void store32(uint8_t* p, uint32_t v, ByteOrder order) {
  order == ByteOrder::big ? store_be32(p, v) : store_le32(p, v);
}

// Reverses the bytes of a word (for engines that hand over a guest word in
// the other order).
constexpr uint32_t swap32(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

}  // namespace tarn
