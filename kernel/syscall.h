// The kernel calls the program uses. On the device each is an ARM-state entry
// of the table in syscall.S (trap word, then return); on the host build they
// are provided by the simulator glue. Identifiers are signed, negative values
// are error codes; messages are 32-bit values; thread 0 is the caller.
#ifndef KERNEL_SYSCALL_H
#define KERNEL_SYSCALL_H

#include "libc/rt_stdint.h"

extern "C" {

s32 TARN_DestroyThread(s32 thread, s32 arg);                                // 2
s32 TARN_SetThreadPriority(s32 thread, s32 priority);                       // 9
s32 TARN_CreateMessageQueue(u32* storage, s32 entries);                     // 10
s32 TARN_ReceiveMessage(s32 queue, u32* message, u32 flags);                // 14
s32 TARN_CreateTimer(u32 delay_us, u32 period_us, s32 queue, u32 message);  // 17
s32 TARN_DestroyTimer(s32 timer);                                           // 20
s32 TARN_Open(const char* path, s32 mode);                                  // 28
s32 TARN_Ioctl(s32 fd, u32 request, void* in, u32 in_len, void* out,
               u32 out_len);  // 33
s32 TARN_IoctlAsync(s32 fd, u32 request, void* in, u32 in_len, void* out, u32 out_len, s32 queue,
                    u32 message);  // 40

}  // extern "C"

// Call numbers, shared by the entry table, the simulator and the tests.
enum : u32 {
  TARN_CALL_DestroyThread = 2,
  TARN_CALL_SetThreadPriority = 9,
  TARN_CALL_CreateMessageQueue = 10,
  TARN_CALL_ReceiveMessage = 14,
  TARN_CALL_CreateTimer = 17,
  TARN_CALL_DestroyTimer = 20,
  TARN_CALL_Open = 28,
  TARN_CALL_Ioctl = 33,
  TARN_CALL_IoctlAsync = 40,
  TARN_CALL_COUNT = 76,
};

#endif
