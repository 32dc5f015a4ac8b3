// The semihosting entries: one per ARM semihosting operation, each taking the
// operation's one parameter word (an address on the host build) and returning the trap's result
// unchanged.
#ifndef LIBC_STDIO_VIO_H
#define LIBC_STDIO_VIO_H

#include "libc/rt_stdint.h"

extern "C" {
u32 __sys_open(uintptr_t param);
u32 __sys_close(uintptr_t param);
u32 __sys_writec(uintptr_t param);
u32 __sys_write0(uintptr_t param);
u32 __sys_write(uintptr_t param);
u32 __sys_read(uintptr_t param);
u32 __sys_readc(uintptr_t param);
u32 __sys_iserror(uintptr_t param);
u32 __sys_istty(uintptr_t param);
u32 __sys_seek(uintptr_t param);
u32 __sys_flen(uintptr_t param);
u32 __sys_tmpnam(uintptr_t param);
u32 __sys_remove(uintptr_t param);
u32 __sys_rename(uintptr_t param);
u32 __sys_clocK(uintptr_t param);
u32 __sys_time(uintptr_t param);
u32 __sys_system(uintptr_t param);
u32 __sys_errno(uintptr_t param);
u32 __sys_get_cmdline(uintptr_t param);
u32 __sys_heapinfo(uintptr_t param);
u32 __sys_elapsed(uintptr_t param);
u32 __sys_tickfreq(uintptr_t param);
}

#endif
