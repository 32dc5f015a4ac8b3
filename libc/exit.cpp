/* exit: the runtime's final stop. Prints its line and spins on the calling
   thread; it ends no thread and calls no kernel service. */
#include "libc/rt_stdio.h"
#include "libc/rt_stdlib.h"

extern "C" void exit(s32 status) {
  printf("exit(%d) called\n", status);
  for (;;) {
    __asm__ volatile("");  // an empty loop may be assumed to end; this one must not
  }
}
