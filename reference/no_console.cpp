// Console entry for host programs that link the device runtime (for ISAAC and
// MD5) but never print through it: the runtime's printf refers to
// __sys_write0, which only the simulator's host build really provides. Linked
// as an object library so it is taken only by the executables that ask for it.
#include "libc/stdio/vio.h"

extern "C" u32 __sys_write0(uintptr_t) { return 0; }
