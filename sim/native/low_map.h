// Anonymous memory mapped below 4 GiB, for what the program hands the model
// as a 32-bit address: its stack and the kernel region of reply records.
// When the host has no room below 4 GiB the mapping fails with
// kExitCpuFault, the status of a run whose addresses do not fit the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace tarn::native {

class LowMapping {
 public:
  // Maps `size` bytes (rounded up to pages), zero-filled, read/write, with an
  // inaccessible guard page just below them when `guard` is set.
  static Result<LowMapping> map(size_t size, bool guard);
  ~LowMapping();
  LowMapping(LowMapping&& other) noexcept;
  LowMapping(const LowMapping&) = delete;
  LowMapping& operator=(const LowMapping&) = delete;
  LowMapping& operator=(LowMapping&&) = delete;

  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }
  uint32_t guest_base() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_)); }

 private:
  LowMapping(void* mapping, size_t mapping_size, uint8_t* base, size_t size)
      : mapping_(mapping), mapping_size_(mapping_size), base_(base), size_(size) {}

  void* mapping_ = nullptr;  // including the guard page; null once moved from
  size_t mapping_size_ = 0;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tarn::native
