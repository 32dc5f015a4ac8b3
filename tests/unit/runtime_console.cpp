/* Recording stand-in for the device's SYS_WRITE0 entry (see runtime_console.h). */
#include "tests/unit/runtime_console.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tarn::test {
namespace {
int forward_fd = -1;
}

std::vector<std::string>& console_batches() {
  // Built on the first call, so a write during static initialization still finds a constructed
  // vector.
  static std::vector<std::string> batches;
  return batches;
}

void console_forward_to(int fd) { forward_fd = fd; }

}  // namespace tarn::test

extern "C" uint32_t __sys_write0(uintptr_t text) {
  const char* s = reinterpret_cast<const char*>(text);
  // Copies the text up to its NUL, so the caller may reuse its buffer afterwards.
  tarn::test::console_batches().emplace_back(s);
  if (tarn::test::forward_fd >= 0) {
    // Unbuffered, so the text needs no flush before a child process exits.
    [[maybe_unused]] ssize_t n = write(tarn::test::forward_fd, s, std::strlen(s));
  }
  return 0;
}
