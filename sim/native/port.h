/* The host port: how the host build maps the device the program was written for.
 *
 * The program's own sources and its runtime are compiled for the host and run
 * natively, against the same device model as the emulator. Only four seams
 * differ from the device image, and this folder provides the host side of each:
 *
 *   kernel calls   TARN_* (kernel_glue.cpp) gather their arguments as 32-bit
 *                  words and call Platform::kernel_call, as the emulator does
 *                  after decoding a trap word. TARN_DestroyThread(0, 0) and any
 *                  call the model answers with `stop` never return into the
 *                  program: control switches back to the runner.
 *   semihosting    __sys_* (semihost_glue.cpp) hand their parameter word to
 *                  Platform::semihost; the program uses only SYS_WRITE0.
 *   bus register   dorn_bus_read32/dorn_bus_write32 (bus_glue.cpp) reach
 *                  Platform::bus_read/bus_write.
 *   start-up       the runner (runner.cpp) does what _start does: priority 11
 *                  through kernel call 9, then dorn_main on the program's own
 *                  stack. A return of dorn_main is reported as kMainReturned.
 *
 * Addresses. A guest address is the host address itself, so everything the
 * program hands the model must lie below 4 GiB: the executable is linked
 * non-PIE above the word-only window (0x20000000: diCommand, buf, diskID and
 * the queue storage), the program runs on a stack mapped below 4 GiB (message
 * slots, the path buffer and the console text live there), and reply records
 * live in a kernel region mapped below 4 GiB. A pointer above 4 GiB ends the
 * run as a CPU fault; nothing is ever truncated.
 *
 * Memory. HostMemory (host_memory.h) is the model's view: the executable's
 * loaded segments (text and read-only data not writable), the program stack
 * and the kernel region; words in the host's byte order, as the program's own
 * stores leave them.
 *
 * Time. The program runs in the model's virtual time only; no time passes
 * while program code runs.
 *
 * This header is what the glue shares with the runner: the one run in
 * progress, reached through a process-wide pointer (the program has one thread).
 */
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "sim/platform/platform.h"

namespace tarn::native {

class HostMemory;
class Fiber;

// The run in progress, set by the runner while the program runs.
struct Session {
  platform::Platform* platform = nullptr;
  HostMemory* memory = nullptr;
  Fiber* fiber = nullptr;
};

Session& session();

// Ends the program's run: switches back to the runner for good.
[[noreturn]] void end_program();

// The guest address of a pointer the program passed. A pointer above 4 GiB
// ends the run as a CPU fault naming `what` (it would otherwise be truncated).
uint32_t guest_address(const void* pointer, const char* what);
uint32_t guest_address(uintptr_t value, const char* what);

// Makes one call into the model and returns its word. A `stop` answer ends the
// program's run; so does an exception, which the model must not throw: the
// program's frames are built without exceptions and cannot be unwound.
template <typename Call>
uint32_t serve(const char* what, Call&& call) {
  Session& s = session();
  platform::CallResult result;
  try {
    result = call(*s.platform, *s.memory);
  } catch (const std::exception& e) {
    s.platform->end_by_cpu(platform::RunEnd::kCpuFault, 0,
                           std::string("model error in ") + what + ": " + e.what());
    result.stop = true;
  }
  if (result.stop) end_program();
  return result.value;
}

}  // namespace tarn::native
