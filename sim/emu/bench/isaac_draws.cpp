// A device image for measuring the emulator: draws kDraws ISAAC values from a
// zero-seeded context and returns a checksum byte as main's result, so the
// work cannot be optimised away and a wrong core shows as a changed status.
#include "lib/rand.h"

namespace {
constexpr u32 kDraws = 4000000;
}

extern "C" {

extern const u32 _initStackSize;
const u32 _initStackSize = 0x4000;
alignas(8) unsigned char _initStack[0x4000];
isaac_context bench_ctx;

int main() {
  randinit(&bench_ctx, 1);
  u32 x = 0;
  for (u32 i = 0; i < kDraws; ++i) x ^= isaac_next(&bench_ctx);
  return int((x ^ x >> 8 ^ x >> 16 ^ x >> 24) & 0x7F);
}

// Entered in ARM state with the return address in lr; main returns there.
__attribute__((naked, target("arm"), section(".text.start"))) void _start() {
  __asm__ volatile(
      "ldr r2, =_initStackSize\n"
      "ldr r2, [r2]\n"
      "ldr sp, =_initStack\n"
      "add sp, sp, r2\n"
      "ldr r12, =main\n"
      "bx r12\n"
      ".ltorg\n");
}

}  // extern "C"
