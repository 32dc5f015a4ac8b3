// The runner: maps the program stack and the kernel region below 4 GiB, checks
// that the executable lies below 4 GiB too, builds the model's view of memory,
// and runs the program on a fiber so that the end of the run (from any depth
// of the program) comes straight back here. See port.h for the whole mapping.
#include "sim/native/runner.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/syscall.h"
#include "libc/host_names.h"
#include "sim/native/fiber.h"
#include "sim/native/host_memory.h"
#include "sim/native/low_map.h"
#include "sim/native/port.h"

namespace tarn::native {
namespace {

using platform::RunEnd;

constexpr s32 kInitPriority = 11;  // what _start gives the thread on the device

Session g_session;

void program_entry(void*) {
  TARN_SetThreadPriority(0, kInitPriority);
  const int32_t result = dorn_main();
  session().platform->end_by_cpu(RunEnd::kMainReturned, result, "");
}

platform::CpuFigures host_figures() {
  platform::CpuFigures figures;
  figures.cpu = "host";
  return figures;
}

}  // namespace

Session& session() { return g_session; }

void end_program() {
  if (g_session.fiber == nullptr || !g_session.fiber->running()) {
    std::fputs("stress_read_dorn_host: the program's run ended outside the runner\n", stderr);
    std::abort();
  }
  g_session.fiber->leave();
}

uint32_t guest_address(uintptr_t value, const char* what) {
  if (value <= UINT32_MAX) return static_cast<uint32_t>(value);
  g_session.platform->end_by_cpu(
      RunEnd::kCpuFault, 0,
      fmt::format("{}: address 0x{:x} lies above 4 GiB and cannot be passed as a 32-bit word", what,
                  value));
  end_program();
}

uint32_t guest_address(const void* pointer, const char* what) {
  return guest_address(reinterpret_cast<uintptr_t>(pointer), what);
}

platform::CpuFigures run_program(platform::Platform& platform, size_t stack_size) {
  // A host that cannot give the program 32-bit addresses ends the run as a
  // CPU fault with the reason.
  const auto refuse = [&](const std::string& what, const Error& why) {
    platform.end_by_cpu(RunEnd::kCpuFault, 0, "host build: " + what + why.message);
    return host_figures();
  };

  // Everything the program can hand the model as an address: the image, its
  // stack and the reply records.
  auto image = executable_regions();
  if (!image) return refuse("", image.error());
  std::vector<Region> regions = std::move(*image);
  auto stack_mapped = LowMapping::map(stack_size, /*guard=*/true);
  if (!stack_mapped) return refuse("program stack: ", stack_mapped.error());
  auto kernel_mapped = LowMapping::map(kKernelRegionSize, /*guard=*/false);
  if (!kernel_mapped) return refuse("kernel region: ", kernel_mapped.error());
  const LowMapping& stack = *stack_mapped;
  const LowMapping& kernel = *kernel_mapped;
  regions.push_back({stack.guest_base(), static_cast<uint32_t>(stack.guest_base() + stack.size()),
                     true, "program stack"});
  regions.push_back({kernel.guest_base(),
                     static_cast<uint32_t>(kernel.guest_base() + kernel.size()), true,
                     "kernel region"});
  HostMemory memory(std::move(regions), kernel.guest_base(), static_cast<uint32_t>(kernel.size()));

  Fiber fiber(stack.base(), stack.size(), program_entry, nullptr);
  g_session = {&platform, &memory, &fiber};
  fiber.run();
  g_session = {};
  return host_figures();
}

}  // namespace tarn::native

#if defined(__SANITIZE_ADDRESS__)
// Locals must stay on the program stack, which lies below 4 GiB: a fake stack
// for use-after-return detection would move them out of reach of 32 bits.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }
#endif
