/* The kernel calls the device program uses, under their entry names
   ("TARN_Open"): the calls the device model serves, so the checks of the
   built libraries and of the image follow one list. */
#ifndef TESTS_UNIT_KERNEL_CALLS_H
#define TESTS_UNIT_KERNEL_CALLS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "kernel/syscall.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::test {

// The program uses nine calls; a check asserts the size, so a list cut short
// cannot make the checks pass vacuously.
constexpr std::size_t kUsedKernelCallCount = 9;

inline std::map<std::string, uint32_t> used_kernel_calls() {
  std::map<std::string, uint32_t> calls;
  for (const tarn::platform::KernelCall& c : tarn::platform::kKernelCalls)
    calls.emplace("TARN_" + std::string(c.name), c.number);
  return calls;
}

}  // namespace tarn::test

#endif
