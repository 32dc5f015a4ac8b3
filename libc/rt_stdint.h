// Fixed-width integer types of the device code and its runtime (32-bit ARM:
// int and long are 32 bits). Every layer of the device program uses them, so
// they live with the runtime, the lowest layer.
#ifndef LIBC_RT_STDINT_H
#define LIBC_RT_STDINT_H

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

#endif
