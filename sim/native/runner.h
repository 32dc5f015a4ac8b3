// Runs the program once in the host build: the start-up seam (see port.h).
#pragma once

#include <cstddef>

#include "sim/platform/platform.h"

namespace tarn::native {

// Default size of the program's stack. The model runs on it too (it is called
// from the program's frames), and AddressSanitizer's frames are larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kDefaultStackSize = size_t{256} << 20;
#else
inline constexpr size_t kDefaultStackSize = size_t{32} << 20;
#endif
inline constexpr size_t kKernelRegionSize = size_t{64} << 10;

// Runs the program against `platform` until its run ends (the thread ended,
// main returned, or the model stopped it) and returns the figures for
// Platform::finish. If the host cannot give the program addresses below
// 4 GiB, the run ends at once as a CPU fault with the reason.
platform::CpuFigures run_program(platform::Platform& platform,
                                 size_t stack_size = kDefaultStackSize);

}  // namespace tarn::native
