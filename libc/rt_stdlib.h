// exit of the device runtime: prints "exit(%d) called" and spins forever.
#ifndef LIBC_RT_STDLIB_H
#define LIBC_RT_STDLIB_H

#include "libc/rt_stdint.h"

extern "C" {
[[noreturn]] void exit(s32 status);
}

#endif
