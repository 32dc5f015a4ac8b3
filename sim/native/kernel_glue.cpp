// The kernel calls of the host build: each gathers its arguments as the 32-bit
// words the trap would have seen in r0-r3 and on the stack, and hands them to
// the model. A call the model answers with `stop`, and TARN_DestroyThread of
// the calling thread, end the program's run without returning into it.
#include <array>

#include "kernel/syscall.h"
#include "sim/native/host_memory.h"
#include "sim/native/port.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::native {
namespace {

// Call `number` with the words it takes (the table's arity, checked here).
template <uint32_t number, size_t N>
uint32_t call(const std::array<uint32_t, N>& args) {
  static_assert(N == platform::kernel_call_arity(number), "argument words of the call");
  return serve("a kernel call", [&](platform::Platform& p, HostMemory& mem) {
    return p.kernel_call(number, args, mem);
  });
}

uint32_t word(s32 v) { return static_cast<uint32_t>(v); }

}  // namespace
}  // namespace tarn::native

using tarn::native::call;
using tarn::native::guest_address;
using tarn::native::word;

extern "C" {

s32 TARN_DestroyThread(s32 thread, s32 arg) {
  const uint32_t r = call<TARN_CALL_DestroyThread>(std::array{word(thread), word(arg)});
  if (thread == 0) tarn::native::end_program();  // the calling thread is gone
  return static_cast<s32>(r);
}

s32 TARN_SetThreadPriority(s32 thread, s32 priority) {
  return static_cast<s32>(
      call<TARN_CALL_SetThreadPriority>(std::array{word(thread), word(priority)}));
}

s32 TARN_CreateMessageQueue(u32* storage, s32 entries) {
  return static_cast<s32>(call<TARN_CALL_CreateMessageQueue>(
      std::array{guest_address(storage, "TARN_CreateMessageQueue storage"), word(entries)}));
}

s32 TARN_ReceiveMessage(s32 queue, u32* message, u32 flags) {
  return static_cast<s32>(call<TARN_CALL_ReceiveMessage>(
      std::array{word(queue), guest_address(message, "TARN_ReceiveMessage slot"), flags}));
}

s32 TARN_CreateTimer(u32 delay_us, u32 period_us, s32 queue, u32 message) {
  return static_cast<s32>(
      call<TARN_CALL_CreateTimer>(std::array{delay_us, period_us, word(queue), message}));
}

s32 TARN_DestroyTimer(s32 timer) {
  return static_cast<s32>(call<TARN_CALL_DestroyTimer>(std::array{word(timer)}));
}

s32 TARN_Open(const char* path, s32 mode) {
  return static_cast<s32>(
      call<TARN_CALL_Open>(std::array{guest_address(path, "TARN_Open path"), word(mode)}));
}

s32 TARN_Ioctl(s32 fd, u32 request, void* in, u32 in_len, void* out, u32 out_len) {
  return static_cast<s32>(
      call<TARN_CALL_Ioctl>(std::array{word(fd), request, guest_address(in, "TARN_Ioctl input"),
                                       in_len, guest_address(out, "TARN_Ioctl output"), out_len}));
}

s32 TARN_IoctlAsync(s32 fd, u32 request, void* in, u32 in_len, void* out, u32 out_len, s32 queue,
                    u32 message) {
  return static_cast<s32>(call<TARN_CALL_IoctlAsync>(
      std::array{word(fd), request, guest_address(in, "TARN_IoctlAsync input"), in_len,
                 guest_address(out, "TARN_IoctlAsync output"), out_len, word(queue), message}));
}

}  // extern "C"
