/* The runtime's unsigned division helpers, which the compiler calls for every
   division on this core: __aeabi_uidiv directly and through the compiler, and
   __aeabi_uidivmod, whose remainder comes back in r1 (read by a small shim). */
#include "tests/target/check.h"

extern "C" {
u32 __aeabi_uidiv(u32 numerator, u32 denominator);
// Calls __aeabi_uidivmod and stores r0 and r1 (divmod_shim.S).
void divmod_shim(u32 numerator, u32 denominator, u32* quotient, u32* remainder);
}

namespace {

const struct {
  u32 n, d, q, r;
} kRows[] = {
    {0xFFFFFFFF, 0x00000001, 0xFFFFFFFF, 0x00000000},
    {0xFFFFFFFF, 0x0000000A, 0x19999999, 0x00000005},
    {0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0x00000000},
    {0xFFFFFFFE, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFE},
    {0x00000000, 0x00000007, 0x00000000, 0x00000000},
    {0x00000007, 0x00000007, 0x00000001, 0x00000000},
    {0x00000006, 0x00000007, 0x00000000, 0x00000006},
    {0x0000000A, 0x0000000A, 0x00000001, 0x00000000},
    {0x00000009, 0x0000000A, 0x00000000, 0x00000009},
    {0x075BCD15, 0x0000000A, 0x00BC614E, 0x00000009},
    {0x80000000, 0x0000000A, 0x0CCCCCCC, 0x00000008},
    {0x000600E0, 0x0000000A, 0x000099B0, 0x00000000},
    {0x80000000, 0x00000003, 0x2AAAAAAA, 0x00000002},
    {0x80000000, 0x80000000, 0x00000001, 0x00000000},
    {0x80000001, 0x80000000, 0x00000001, 0x00000001},
    {0xFFFFFFFF, 0x80000001, 0x00000001, 0x7FFFFFFE},
    {0xDEADBEEF, 0x00001234, 0x000C3BA5, 0x0000076B},
    {0xFFFFFFFF, 0x00010000, 0x0000FFFF, 0x0000FFFF},
    {0x00000001, 0xFFFFFFFF, 0x00000000, 0x00000001},
    {0x12345678, 0x12345679, 0x00000000, 0x12345678},
    {0x00000064, 0x00000001, 0x00000064, 0x00000000},
};

}  // namespace

extern "C" int main() {
  for (u32 i = 0; i < sizeof kRows / sizeof kRows[0]; i++) {
    CHECK_EQ_ROW(i, __aeabi_uidiv(kRows[i].n, kRows[i].d), kRows[i].q);
    u32 q = 0, r = 0;
    divmod_shim(kRows[i].n, kRows[i].d, &q, &r);
    CHECK_EQ_ROW(i, q, kRows[i].q);
    CHECK_EQ_ROW(i, r, kRows[i].r);
    // The compiler's own division and remainder, through the same helpers.
    volatile u32 n = kRows[i].n, d = kRows[i].d;
    CHECK_EQ_ROW(i, n / d, kRows[i].q);
    CHECK_EQ_ROW(i, n % d, kRows[i].r);
  }
  return check_summary();
}
