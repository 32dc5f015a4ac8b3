// Anonymous memory mapped below 4 GiB, for what the program hands the model
// as a 32-bit address: its stack and the kernel region of reply records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::native {

class LowMapping {
 public:
  // Maps `size` bytes (rounded up to pages), zero-filled, read/write, with an
  // inaccessible guard page just below them when `guard` is set. On failure
  // ok() is false and error() says why.
  LowMapping(size_t size, bool guard);
  ~LowMapping();
  LowMapping(const LowMapping&) = delete;
  LowMapping& operator=(const LowMapping&) = delete;

  bool ok() const { return base_ != nullptr; }
  const std::string& error() const { return error_; }
  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }
  uint32_t guest_base() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_)); }

 private:
  void* mapping_ = nullptr;  // including the guard page
  size_t mapping_size_ = 0;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  std::string error_;
};

}  // namespace tarn::native
