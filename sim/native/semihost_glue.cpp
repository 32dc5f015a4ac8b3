// The semihosting entries of the host build: each hands its operation number
// and parameter word to the model, as the emulator does for SVC 0xAB. The
// parameter is an address (the console text of SYS_WRITE0 is on the
// program's stack), so it must lie below 4 GiB.
#include "libc/stdio/vio.h"
#include "sim/native/host_memory.h"
#include "sim/native/port.h"

namespace tarn::native {
namespace {

u32 semihost(uint32_t op, uintptr_t param) {
  const uint32_t addr = guest_address(param, "semihosting parameter");
  return serve("a semihosting call",
               [&](platform::Platform& p, HostMemory& mem) { return p.semihost(op, addr, mem); });
}

}  // namespace
}  // namespace tarn::native

#define DORN_SEMIHOST_ENTRY(name, op) \
  u32 name(uintptr_t param) { return tarn::native::semihost(op, param); }

extern "C" {
DORN_SEMIHOST_ENTRY(__sys_open, 0x01)
DORN_SEMIHOST_ENTRY(__sys_close, 0x02)
DORN_SEMIHOST_ENTRY(__sys_writec, 0x03)
DORN_SEMIHOST_ENTRY(__sys_write0, 0x04)
DORN_SEMIHOST_ENTRY(__sys_write, 0x05)
DORN_SEMIHOST_ENTRY(__sys_read, 0x06)
DORN_SEMIHOST_ENTRY(__sys_readc, 0x07)
DORN_SEMIHOST_ENTRY(__sys_iserror, 0x08)
DORN_SEMIHOST_ENTRY(__sys_istty, 0x09)
DORN_SEMIHOST_ENTRY(__sys_seek, 0x0A)
DORN_SEMIHOST_ENTRY(__sys_flen, 0x0C)
DORN_SEMIHOST_ENTRY(__sys_tmpnam, 0x0D)
DORN_SEMIHOST_ENTRY(__sys_remove, 0x0E)
DORN_SEMIHOST_ENTRY(__sys_rename, 0x0F)
DORN_SEMIHOST_ENTRY(__sys_clocK, 0x10)
DORN_SEMIHOST_ENTRY(__sys_time, 0x11)
DORN_SEMIHOST_ENTRY(__sys_system, 0x12)
DORN_SEMIHOST_ENTRY(__sys_errno, 0x13)
DORN_SEMIHOST_ENTRY(__sys_get_cmdline, 0x15)
DORN_SEMIHOST_ENTRY(__sys_heapinfo, 0x16)
DORN_SEMIHOST_ENTRY(__sys_elapsed, 0x30)
DORN_SEMIHOST_ENTRY(__sys_tickfreq, 0x31)
}
