/* A deliberate byte store into the word-only window. The emulator must stop
   the run there (its window-store status) and name the address and the
   instruction; reaching the end of main is a failure. */
#include "libc/rt_stdio.h"

extern "C" int main() {
  *(volatile u8*)(uintptr_t)0x01000001 = 0x5A;
  printf("FAIL the byte store into the window was not stopped\n");
  return 1;
}
