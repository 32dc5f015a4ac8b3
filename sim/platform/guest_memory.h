// Program memory as the device model reaches it: the one seam between the
// model and whichever CPU runs the program (the emulator or the host build).
// Addresses are 32-bit guest addresses. Words are in the CPU's byte order
// (big-endian on the emulated core, the host's own in the host build); bytes
// are in address order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarn::platform {

class GuestMemory {
 public:
  virtual ~GuestMemory() = default;

  // False if any byte of the range is unmapped.
  virtual bool read_bytes(uint32_t addr, std::span<uint8_t> out) const = 0;
  // False if any byte is unmapped or not writable (e.g. image text).
  virtual bool write_bytes(uint32_t addr, std::span<const uint8_t> data) = 0;
  // False if unmapped or not 4-byte aligned.
  virtual bool read_word(uint32_t addr, uint32_t& out) const = 0;
  virtual bool write_word(uint32_t addr, uint32_t value) = 0;
  // A NUL-terminated text of at most max characters before the NUL; false if
  // unmapped or unterminated within max + 1 bytes.
  virtual bool read_string(uint32_t addr, uint32_t max, std::string& out) const = 0;

  // A mapped, writable region owned by the model (reply records live there).
  virtual uint32_t kernel_region_base() const = 0;
  virtual uint32_t kernel_region_size() const = 0;
};

}  // namespace tarn::platform
