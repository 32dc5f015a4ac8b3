/* Memory fixtures for the runtime's memory routines.
   WindowMapping maps pages at a fixed address that straddles the end of the
   word-only window (0x017FC000-0x017FFFFF inside, 0x01800000-0x01801FFF
   above), so the routines take their word-merge path on real memory and a
   copy can run past the window's end. GuardedPage gives readable memory whose
   end is followed by an inaccessible page, so reading one byte too far
   faults. */
#ifndef TESTS_UNIT_RUNTIME_MEMORY_H
#define TESTS_UNIT_RUNTIME_MEMORY_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tarn::test {

class WindowMapping {
 public:
  static constexpr uintptr_t kBase = 0x017FC000;
  static constexpr uintptr_t kWindowEnd = 0x01800000;  // first address above the window
  static constexpr size_t kSize = 0x6000;

  WindowMapping() {
    void* p = mmap(reinterpret_cast<void*>(kBase), kSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return;
    if (p != reinterpret_cast<void*>(kBase)) {  // an old kernel took the address as a hint
      munmap(p, kSize);
      return;
    }
    mapped_ = true;
  }
  ~WindowMapping() {
    if (mapped_) munmap(reinterpret_cast<void*>(kBase), kSize);
  }
  WindowMapping(const WindowMapping&) = delete;
  WindowMapping& operator=(const WindowMapping&) = delete;

  bool mapped() const { return mapped_; }
  uint8_t* at(uintptr_t addr) const { return reinterpret_cast<uint8_t*>(addr); }
  uint8_t* begin() const { return at(kBase); }

 private:
  bool mapped_ = false;
};

class GuardedPage {
 public:
  GuardedPage() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  // Copies the n bytes to the very end of the readable page and returns them.
  const char* place_at_end(const void* bytes, size_t n) {
    char* dst = base_ + page_ - n;
    std::memcpy(dst, bytes, n);
    return dst;
  }
  bool ok() const { return base_ != nullptr; }

 private:
  size_t page_;
  char* base_ = nullptr;
};

}  // namespace tarn::test

#endif
