// The bytes "/dev/di" serves: the reference disc in memory, or a file read
// into private memory when the run starts. The image may be absent (no disc in the drive) or cut
// short; both are set by the fault plan after the image is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/result.h"
#include "hostio/input_file.h"

namespace tarn::platform {

class DiscImage {
 public:
  // The shared in-memory reference disc.
  static DiscImage reference();
  // Largest disc file taken: the test reads its first 67,633,116 bytes, and
  // a whole file is held in memory.
  static constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

  // Reads path; fails with 66 (cannot open, or not a regular file), 65
  // (larger than kMaxFileBytes) or 74 (read error).
  static Result<DiscImage> open_file(hostio::InputRegistry& inputs, const std::string& path);
  // No disc in the drive.
  static DiscImage none();

  bool present() const { return present_; }
  uint64_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  // The disc ends after `bytes` (if that is shorter than it is).
  void truncate(uint64_t bytes) {
    if (bytes < size_) size_ = bytes;
  }
  // What it is, for traces and the report: "reference", the file name, "none".
  const std::string& description() const { return description_; }

 private:
  std::shared_ptr<const void> owner_;  // keeps the memory or the mapping alive
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  bool present_ = false;
  std::string description_;
};

}  // namespace tarn::platform
