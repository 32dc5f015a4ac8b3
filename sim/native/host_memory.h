// The model's view of program memory in the host build. Guest addresses are
// host addresses below 4 GiB; an access is valid only inside one region: a
// loaded segment of the executable (writable only where the segment is and
// RELRO is not), the program stack, or the kernel region of reply records.
// Words are in the host's byte order, as the program's own stores leave them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "sim/platform/guest_memory.h"

namespace tarn::native {

struct Region {
  uint32_t begin = 0;
  uint32_t end = 0;  // exclusive; regions never reach 4 GiB itself
  bool writable = false;
  std::string name;
};

// The loaded segments of the running executable, as regions (read from its
// program headers). Fails with kExitCpuFault if any lies above 4 GiB, or if
// none is found.
Result<std::vector<Region>> executable_regions();

class HostMemory final : public platform::GuestMemory {
 public:
  HostMemory(std::vector<Region> regions, uint32_t kernel_base, uint32_t kernel_size);

  bool read_bytes(uint32_t addr, std::span<uint8_t> out) const override;
  bool write_bytes(uint32_t addr, std::span<const uint8_t> data) override;
  bool read_word(uint32_t addr, uint32_t& out) const override;
  bool write_word(uint32_t addr, uint32_t value) override;
  bool read_string(uint32_t addr, uint32_t max, std::string& out) const override;
  uint32_t kernel_region_base() const override { return kernel_base_; }
  uint32_t kernel_region_size() const override { return kernel_size_; }

  // The region holding [addr, addr + size), or null.
  const Region* find(uint32_t addr, uint32_t size) const;

 private:
  std::vector<Region> regions_;
  uint32_t kernel_base_;
  uint32_t kernel_size_;
};

}  // namespace tarn::native
