// Maps below 4 GiB: first with MAP_32BIT (the kernel picks a place in the low
// 2 GiB), then, should that be full, at descending hints below 4 GiB with
// MAP_FIXED_NOREPLACE so nothing already mapped is ever replaced.
#include "sim/native/low_map.h"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace tarn::native {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

bool below_4g(const void* p, size_t size) {
  return reinterpret_cast<uintptr_t>(p) + size < kFourGiB;
}

void* map_low(size_t size) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED && below_4g(p, size)) return p;
  if (p != MAP_FAILED) munmap(p, size);
  // 256 MiB steps from just under 4 GiB down to the region above the image.
  constexpr uintptr_t kStep = uintptr_t{256} << 20;
  for (uintptr_t top = kFourGiB; top >= kStep + size && top - size >= 0x40000000; top -= kStep) {
    // A placement hint below 4 GiB, not a pointer to anything yet.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* hint = reinterpret_cast<void*>((top - size) & ~uintptr_t{0xFFFF});
    p = mmap(hint, size, PROT_READ | PROT_WRITE, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == hint) return p;
    if (p != MAP_FAILED) munmap(p, size);
  }
  return nullptr;
}

}  // namespace

Result<LowMapping> LowMapping::map(size_t size, bool guard) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t rounded = (size + page - 1) / page * page;
  const size_t mapping_size = rounded + (guard ? page : 0);
  void* mapping = map_low(mapping_size);
  if (mapping == nullptr) {
    return fail(kExitCpuFault, fmt::format("cannot map {} bytes below 4 GiB: {}", mapping_size,
                                           std::strerror(errno)));
  }
  if (guard) mprotect(mapping, page, PROT_NONE);
  return LowMapping(mapping, mapping_size, static_cast<uint8_t*>(mapping) + (guard ? page : 0),
                    rounded);
}

LowMapping::LowMapping(LowMapping&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

LowMapping::~LowMapping() {
  if (mapping_ == nullptr) return;
#if defined(__SANITIZE_ADDRESS__)
  // A program stack abandoned mid-call keeps its redzones poisoned; clear them
  // so a later mapping at the same place starts clean.
  __asan_unpoison_memory_region(base_, size_);
#endif
  munmap(mapping_, mapping_size_);
}

}  // namespace tarn::native
