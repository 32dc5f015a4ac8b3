// MD5 (RFC 1321) over a byte stream handed over in chunks of any size.
//
// md5_append transforms whole 64-byte blocks straight from the caller's buffer
// and keeps only the bytes of an incomplete block in the context. The block
// transform reads its sixteen little-endian message words in whichever way the
// processor's byte order allows, then runs the 64 operations as straight-line
// code over four working values: in assembly on the device (Thumb state of an
// ARMv5TE core), in C++ elsewhere.
#include "lib/md5.h"

#include <stdint.h>

#include "libc/rt_string.h"

namespace {

// Padding: 0x80 and then zeros; md5_finish takes 1 to 64 bytes of it.
alignas(4) const u8 pad[64] = {0x80};

#if !defined(__thumb__) || defined(__thumb2__)
// A 32-bit word that may be read from any byte buffer without breaking the
// aliasing rules (the in-place read of a 4-aligned block).
typedef u32 __attribute__((may_alias)) aliasing_u32;

inline u32 rotl(u32 x, int s) { return (x << s) | (x >> (32 - s)); }

// The auxiliary functions, written so the term that depends on b (the value
// produced by the previous operation) comes last. In G the two terms have no
// common bits, so they may be added instead of ORed.
inline u32 F(u32 b, u32 c, u32 d) { return d ^ (b & (c ^ d)); }
inline u32 G(u32 b, u32 c, u32 d) { return (c & ~d) + (b & d); }
inline u32 H(u32 b, u32 c, u32 d) { return (c ^ d) ^ b; }
inline u32 I(u32 b, u32 c, u32 d) { return c ^ (b | ~d); }

// One operation: a = b + ((a + f(b, c, d) + x + t) <<< s).
// NOLINTBEGIN(bugprone-macro-parentheses): variables only; (a) += ... makes GCC's code longer
#define MD5_OP(f, a, b, c, d, x, t, s) \
  do {                                 \
    a += (x) + (t);                    \
    a += f(b, c, d);                   \
    a = rotl(a, s) + b;                \
  } while (0)
// NOLINTEND(bugprone-macro-parentheses)
#endif
}  // namespace

#if defined(__thumb__) && !defined(__thumb2__)

static_assert(__builtin_offsetof(md5_context, state) == 8);

// The block transform in Thumb-1 assembly for the device, where it is a third
// of a run's instructions. First the sixteen little-endian message words go
// to the stack: from a 4-aligned block as big-endian words, three at a time
// with LDMIA, each byte-reversed in six instructions (ARMv5TE has no REV):
//   t = x ror 8, x = x ror 24, x &= 0x00FF00FF, t &= ~0x00FF00FF, x |= t;
// from any other address byte by byte. Then the 64 operations keep the four
// working values in r0-r3 and the auxiliary function in r4; each takes its
// sine constant and its rotation (32 - s, as a right rotation) from a table in
// one LDMIA and its message word from the stack, 11 instructions for F and G,
// 10 for I, and 9 for H, which reuses the previous operation's b ^ c ^ d:
// (b ^ c ^ d) ^ d ^ a' is the next operation's a' ^ b ^ c. The function is
// computed before the operation's head, so that a is still its old value.
__attribute__((naked, noinline)) static void md5_process(md5_context*, const u8*) {
  // GCC hands inline assembly to the assembler in divided syntax for Thumb-1.
  // clang-format off
  __asm__(
      ".syntax unified\n"
      // One operation with f in r4: a = b + ((a + t + x[k] + f) <<< s); the
      // table row (t, 32 - s) goes to .rodata beside the code that reads it.
      ".macro md5_op a, b, k, t, s\n"
      "  .pushsection .rodata.md5_steps, \"a\"\n"
      "  .word \\t, 32-\\s\n"
      "  .popsection\n"
      "  ldmia r6!, {r5, r7}\n"
      "  adds  \\a, \\a, r5\n"
      "  ldr   r5, [sp, #4*\\k]\n"
      "  adds  \\a, \\a, r5\n"
      "  adds  \\a, \\a, r4\n"
      "  rors  \\a, r7\n"
      "  adds  \\a, \\a, \\b\n"
      ".endm\n"
      ".macro md5_F a, b, c, d, k, t, s\n"  // d ^ (b & (c ^ d))
      "  movs  r4, \\c\n"
      "  eors  r4, \\d\n"
      "  ands  r4, \\b\n"
      "  eors  r4, \\d\n"
      "  md5_op \\a, \\b, \\k, \\t, \\s\n"
      ".endm\n"
      ".macro md5_G a, b, c, d, k, t, s\n"  // c ^ (d & (b ^ c))
      "  movs  r4, \\b\n"
      "  eors  r4, \\c\n"
      "  ands  r4, \\d\n"
      "  eors  r4, \\c\n"
      "  md5_op \\a, \\b, \\k, \\t, \\s\n"
      ".endm\n"
      ".macro md5_H1 a, b, c, d, k, t, s\n"  // b ^ c ^ d, the first of round 3
      "  movs  r4, \\b\n"
      "  eors  r4, \\c\n"
      "  eors  r4, \\d\n"
      "  md5_op \\a, \\b, \\k, \\t, \\s\n"
      ".endm\n"
      ".macro md5_H a, b, c, d, k, t, s\n"  // from the previous one's r4
      "  eors  r4, \\a\n"
      "  eors  r4, \\b\n"
      "  md5_op \\a, \\b, \\k, \\t, \\s\n"
      ".endm\n"
      ".macro md5_I a, b, c, d, k, t, s\n"  // c ^ (b | ~d)
      "  mvns  r4, \\d\n"
      "  orrs  r4, \\b\n"
      "  eors  r4, \\c\n"
      "  md5_op \\a, \\b, \\k, \\t, \\s\n"
      ".endm\n"
      // Byte reversal of \x through r0, with r2 0x00FF00FF, r3 8, r4 24.
      ".macro md5_swap x\n"
      "  movs  r0, \\x\n"
      "  rors  r0, r3\n"
      "  rors  \\x, r4\n"
      "  ands  \\x, r2\n"
      "  bics  r0, r2\n"
      "  orrs  \\x, r0\n"
      ".endm\n"
      ".macro md5_three k\n"
      "  ldmia r1!, {r5, r6, r7}\n"
      "  md5_swap r5\n"
      "  md5_swap r6\n"
      "  md5_swap r7\n"
      "  str   r5, [sp, #4*\\k]\n"
      "  str   r6, [sp, #4*\\k+4]\n"
      "  str   r7, [sp, #4*\\k+8]\n"
      ".endm\n"
      "  push  {r0, r4, r5, r6, r7, lr}\n"
      ".cfi_def_cfa_offset 24\n"       // r0, the context, is below the saved registers
      ".cfi_offset r4, -20\n"
      ".cfi_offset r5, -16\n"
      ".cfi_offset r6, -12\n"
      ".cfi_offset r7, -8\n"
      ".cfi_offset lr, -4\n"
      "  sub   sp, #64\n"               // the message words at sp
      ".cfi_def_cfa_offset 88\n"
      "  movs  r2, #3\n"
      "  tst   r1, r2\n"
      "  bne   2f\n"
      "  ldr   r2, =0x00FF00FF\n"
      "  movs  r3, #8\n"
      "  movs  r4, #24\n"
      "  md5_three 0\n"
      "  md5_three 3\n"
      "  md5_three 6\n"
      "  md5_three 9\n"
      "  md5_three 12\n"
      "  ldr   r5, [r1]\n"
      "  md5_swap r5\n"
      "  str   r5, [sp, #60]\n"
      "  ldr   r6, =.Lmd5_steps\n"
      "  b     3f\n"
      ".ltorg\n"
      // Not 4-aligned: each word from its four bytes.
      "2:\n"
      "  mov   r7, sp\n"
      "  add   r4, sp, #64\n"
      "4:\n"
      "  ldrb  r5, [r1, #0]\n"
      "  ldrb  r6, [r1, #1]\n"
      "  lsls  r6, r6, #8\n"
      "  orrs  r5, r6\n"
      "  ldrb  r6, [r1, #2]\n"
      "  lsls  r6, r6, #16\n"
      "  orrs  r5, r6\n"
      "  ldrb  r6, [r1, #3]\n"
      "  lsls  r6, r6, #24\n"
      "  orrs  r5, r6\n"
      "  stmia r7!, {r5}\n"
      "  adds  r1, #4\n"
      "  cmp   r7, r4\n"
      "  bne   4b\n"
      "  ldr   r6, =.Lmd5_steps\n"
      "  b     3f\n"
      ".ltorg\n"                       // literal loads reach 1 KB forward only
      "3:\n"
      "  ldr   r0, [sp, #64]\n"         // the context
      "  ldr   r1, [r0, #12]\n"
      "  ldr   r2, [r0, #16]\n"
      "  ldr   r3, [r0, #20]\n"
      "  ldr   r0, [r0, #8]\n"
      "  .pushsection .rodata.md5_steps, \"a\"\n"
      "  .p2align 2\n"
      ".Lmd5_steps:\n"
      "  .popsection\n"
      // Round 1.
      "  md5_F r0, r1, r2, r3, 0, 0xd76aa478, 7\n"
      "  md5_F r3, r0, r1, r2, 1, 0xe8c7b756, 12\n"
      "  md5_F r2, r3, r0, r1, 2, 0x242070db, 17\n"
      "  md5_F r1, r2, r3, r0, 3, 0xc1bdceee, 22\n"
      "  md5_F r0, r1, r2, r3, 4, 0xf57c0faf, 7\n"
      "  md5_F r3, r0, r1, r2, 5, 0x4787c62a, 12\n"
      "  md5_F r2, r3, r0, r1, 6, 0xa8304613, 17\n"
      "  md5_F r1, r2, r3, r0, 7, 0xfd469501, 22\n"
      "  md5_F r0, r1, r2, r3, 8, 0x698098d8, 7\n"
      "  md5_F r3, r0, r1, r2, 9, 0x8b44f7af, 12\n"
      "  md5_F r2, r3, r0, r1, 10, 0xffff5bb1, 17\n"
      "  md5_F r1, r2, r3, r0, 11, 0x895cd7be, 22\n"
      "  md5_F r0, r1, r2, r3, 12, 0x6b901122, 7\n"
      "  md5_F r3, r0, r1, r2, 13, 0xfd987193, 12\n"
      "  md5_F r2, r3, r0, r1, 14, 0xa679438e, 17\n"
      "  md5_F r1, r2, r3, r0, 15, 0x49b40821, 22\n"
      // Round 2.
      "  md5_G r0, r1, r2, r3, 1, 0xf61e2562, 5\n"
      "  md5_G r3, r0, r1, r2, 6, 0xc040b340, 9\n"
      "  md5_G r2, r3, r0, r1, 11, 0x265e5a51, 14\n"
      "  md5_G r1, r2, r3, r0, 0, 0xe9b6c7aa, 20\n"
      "  md5_G r0, r1, r2, r3, 5, 0xd62f105d, 5\n"
      "  md5_G r3, r0, r1, r2, 10, 0x02441453, 9\n"
      "  md5_G r2, r3, r0, r1, 15, 0xd8a1e681, 14\n"
      "  md5_G r1, r2, r3, r0, 4, 0xe7d3fbc8, 20\n"
      "  md5_G r0, r1, r2, r3, 9, 0x21e1cde6, 5\n"
      "  md5_G r3, r0, r1, r2, 14, 0xc33707d6, 9\n"
      "  md5_G r2, r3, r0, r1, 3, 0xf4d50d87, 14\n"
      "  md5_G r1, r2, r3, r0, 8, 0x455a14ed, 20\n"
      "  md5_G r0, r1, r2, r3, 13, 0xa9e3e905, 5\n"
      "  md5_G r3, r0, r1, r2, 2, 0xfcefa3f8, 9\n"
      "  md5_G r2, r3, r0, r1, 7, 0x676f02d9, 14\n"
      "  md5_G r1, r2, r3, r0, 12, 0x8d2a4c8a, 20\n"
      // Round 3.
      "  md5_H1 r0, r1, r2, r3, 5, 0xfffa3942, 4\n"
      "  md5_H r3, r0, r1, r2, 8, 0x8771f681, 11\n"
      "  md5_H r2, r3, r0, r1, 11, 0x6d9d6122, 16\n"
      "  md5_H r1, r2, r3, r0, 14, 0xfde5380c, 23\n"
      "  md5_H r0, r1, r2, r3, 1, 0xa4beea44, 4\n"
      "  md5_H r3, r0, r1, r2, 4, 0x4bdecfa9, 11\n"
      "  md5_H r2, r3, r0, r1, 7, 0xf6bb4b60, 16\n"
      "  md5_H r1, r2, r3, r0, 10, 0xbebfbc70, 23\n"
      "  md5_H r0, r1, r2, r3, 13, 0x289b7ec6, 4\n"
      "  md5_H r3, r0, r1, r2, 0, 0xeaa127fa, 11\n"
      "  md5_H r2, r3, r0, r1, 3, 0xd4ef3085, 16\n"
      "  md5_H r1, r2, r3, r0, 6, 0x04881d05, 23\n"
      "  md5_H r0, r1, r2, r3, 9, 0xd9d4d039, 4\n"
      "  md5_H r3, r0, r1, r2, 12, 0xe6db99e5, 11\n"
      "  md5_H r2, r3, r0, r1, 15, 0x1fa27cf8, 16\n"
      "  md5_H r1, r2, r3, r0, 2, 0xc4ac5665, 23\n"
      // Round 4.
      "  md5_I r0, r1, r2, r3, 0, 0xf4292244, 6\n"
      "  md5_I r3, r0, r1, r2, 7, 0x432aff97, 10\n"
      "  md5_I r2, r3, r0, r1, 14, 0xab9423a7, 15\n"
      "  md5_I r1, r2, r3, r0, 5, 0xfc93a039, 21\n"
      "  md5_I r0, r1, r2, r3, 12, 0x655b59c3, 6\n"
      "  md5_I r3, r0, r1, r2, 3, 0x8f0ccc92, 10\n"
      "  md5_I r2, r3, r0, r1, 10, 0xffeff47d, 15\n"
      "  md5_I r1, r2, r3, r0, 1, 0x85845dd1, 21\n"
      "  md5_I r0, r1, r2, r3, 8, 0x6fa87e4f, 6\n"
      "  md5_I r3, r0, r1, r2, 15, 0xfe2ce6e0, 10\n"
      "  md5_I r2, r3, r0, r1, 6, 0xa3014314, 15\n"
      "  md5_I r1, r2, r3, r0, 13, 0x4e0811a1, 21\n"
      "  md5_I r0, r1, r2, r3, 4, 0xf7537e82, 6\n"
      "  md5_I r3, r0, r1, r2, 11, 0xbd3af235, 10\n"
      "  md5_I r2, r3, r0, r1, 2, 0x2ad7d2bb, 15\n"
      "  md5_I r1, r2, r3, r0, 9, 0xeb86d391, 21\n"
      // Chaining words += working values.
      "  ldr   r4, [sp, #64]\n"
      "  adds  r4, #8\n"
      "  ldr   r5, [r4, #0]\n"
      "  adds  r0, r0, r5\n"
      "  ldr   r5, [r4, #4]\n"
      "  adds  r1, r1, r5\n"
      "  ldr   r5, [r4, #8]\n"
      "  adds  r2, r2, r5\n"
      "  ldr   r5, [r4, #12]\n"
      "  adds  r3, r3, r5\n"
      "  stmia r4!, {r0, r1, r2, r3}\n"
      "  add   sp, #68\n"
      ".cfi_def_cfa_offset 20\n"
      "  pop   {r4, r5, r6, r7, pc}\n"
      ".purgem md5_three\n"
      ".purgem md5_swap\n"
      ".purgem md5_I\n"
      ".purgem md5_H\n"
      ".purgem md5_H1\n"
      ".purgem md5_G\n"
      ".purgem md5_F\n"
      ".purgem md5_op\n"
      ".syntax divided\n");
  // clang-format on
}

#else

// Transforms one 64-byte block into the chaining words. Kept out of line so
// that an instruction profile of the image can count the block transform.
__attribute__((noinline)) static void md5_process(md5_context* ctx, const u8* data) {
  u32 xbuf[16];
  const aliasing_u32* X;

  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
    // Big-endian: assemble each word from its bytes. The empty asm hides the
    // pattern from GCC, which would otherwise load the bytes as a big-endian
    // word and reverse it, some 27 Thumb instructions a word instead of 11
    // (ARMv5TE has no byte-reverse instruction).
    for (size_t j = 0; j < 16; ++j) {
      const u8* p = data + 4 * j;
      u32 b0 = p[0];
      __asm__("" : "+r"(b0));
      xbuf[j] = b0 + (p[1] << 8) + (p[2] << 16) + (static_cast<u32>(p[3]) << 24);
    }
    X = xbuf;
  } else if ((reinterpret_cast<uintptr_t>(data) & 3) == 0) {
    // Little-endian and aligned: the bytes already are the words.
    X = reinterpret_cast<const aliasing_u32*>(data);
  } else {
    memcpy(xbuf, data, 64);
    X = xbuf;
  }

  u32 a = ctx->state[0];
  u32 b = ctx->state[1];
  u32 c = ctx->state[2];
  u32 d = ctx->state[3];

  // Round 1.
  MD5_OP(F, a, b, c, d, X[0], 0xd76aa478, 7);
  MD5_OP(F, d, a, b, c, X[1], 0xe8c7b756, 12);
  MD5_OP(F, c, d, a, b, X[2], 0x242070db, 17);
  MD5_OP(F, b, c, d, a, X[3], 0xc1bdceee, 22);
  MD5_OP(F, a, b, c, d, X[4], 0xf57c0faf, 7);
  MD5_OP(F, d, a, b, c, X[5], 0x4787c62a, 12);
  MD5_OP(F, c, d, a, b, X[6], 0xa8304613, 17);
  MD5_OP(F, b, c, d, a, X[7], 0xfd469501, 22);
  MD5_OP(F, a, b, c, d, X[8], 0x698098d8, 7);
  MD5_OP(F, d, a, b, c, X[9], 0x8b44f7af, 12);
  MD5_OP(F, c, d, a, b, X[10], 0xffff5bb1, 17);
  MD5_OP(F, b, c, d, a, X[11], 0x895cd7be, 22);
  MD5_OP(F, a, b, c, d, X[12], 0x6b901122, 7);
  MD5_OP(F, d, a, b, c, X[13], 0xfd987193, 12);
  MD5_OP(F, c, d, a, b, X[14], 0xa679438e, 17);
  MD5_OP(F, b, c, d, a, X[15], 0x49b40821, 22);

  // Round 2.
  MD5_OP(G, a, b, c, d, X[1], 0xf61e2562, 5);
  MD5_OP(G, d, a, b, c, X[6], 0xc040b340, 9);
  MD5_OP(G, c, d, a, b, X[11], 0x265e5a51, 14);
  MD5_OP(G, b, c, d, a, X[0], 0xe9b6c7aa, 20);
  MD5_OP(G, a, b, c, d, X[5], 0xd62f105d, 5);
  MD5_OP(G, d, a, b, c, X[10], 0x02441453, 9);
  MD5_OP(G, c, d, a, b, X[15], 0xd8a1e681, 14);
  MD5_OP(G, b, c, d, a, X[4], 0xe7d3fbc8, 20);
  MD5_OP(G, a, b, c, d, X[9], 0x21e1cde6, 5);
  MD5_OP(G, d, a, b, c, X[14], 0xc33707d6, 9);
  MD5_OP(G, c, d, a, b, X[3], 0xf4d50d87, 14);
  MD5_OP(G, b, c, d, a, X[8], 0x455a14ed, 20);
  MD5_OP(G, a, b, c, d, X[13], 0xa9e3e905, 5);
  MD5_OP(G, d, a, b, c, X[2], 0xfcefa3f8, 9);
  MD5_OP(G, c, d, a, b, X[7], 0x676f02d9, 14);
  MD5_OP(G, b, c, d, a, X[12], 0x8d2a4c8a, 20);

  // Round 3.
  MD5_OP(H, a, b, c, d, X[5], 0xfffa3942, 4);
  MD5_OP(H, d, a, b, c, X[8], 0x8771f681, 11);
  MD5_OP(H, c, d, a, b, X[11], 0x6d9d6122, 16);
  MD5_OP(H, b, c, d, a, X[14], 0xfde5380c, 23);
  MD5_OP(H, a, b, c, d, X[1], 0xa4beea44, 4);
  MD5_OP(H, d, a, b, c, X[4], 0x4bdecfa9, 11);
  MD5_OP(H, c, d, a, b, X[7], 0xf6bb4b60, 16);
  MD5_OP(H, b, c, d, a, X[10], 0xbebfbc70, 23);
  MD5_OP(H, a, b, c, d, X[13], 0x289b7ec6, 4);
  MD5_OP(H, d, a, b, c, X[0], 0xeaa127fa, 11);
  MD5_OP(H, c, d, a, b, X[3], 0xd4ef3085, 16);
  MD5_OP(H, b, c, d, a, X[6], 0x04881d05, 23);
  MD5_OP(H, a, b, c, d, X[9], 0xd9d4d039, 4);
  MD5_OP(H, d, a, b, c, X[12], 0xe6db99e5, 11);
  MD5_OP(H, c, d, a, b, X[15], 0x1fa27cf8, 16);
  MD5_OP(H, b, c, d, a, X[2], 0xc4ac5665, 23);

  // Round 4.
  MD5_OP(I, a, b, c, d, X[0], 0xf4292244, 6);
  MD5_OP(I, d, a, b, c, X[7], 0x432aff97, 10);
  MD5_OP(I, c, d, a, b, X[14], 0xab9423a7, 15);
  MD5_OP(I, b, c, d, a, X[5], 0xfc93a039, 21);
  MD5_OP(I, a, b, c, d, X[12], 0x655b59c3, 6);
  MD5_OP(I, d, a, b, c, X[3], 0x8f0ccc92, 10);
  MD5_OP(I, c, d, a, b, X[10], 0xffeff47d, 15);
  MD5_OP(I, b, c, d, a, X[1], 0x85845dd1, 21);
  MD5_OP(I, a, b, c, d, X[8], 0x6fa87e4f, 6);
  MD5_OP(I, d, a, b, c, X[15], 0xfe2ce6e0, 10);
  MD5_OP(I, c, d, a, b, X[6], 0xa3014314, 15);
  MD5_OP(I, b, c, d, a, X[13], 0x4e0811a1, 21);
  MD5_OP(I, a, b, c, d, X[4], 0xf7537e82, 6);
  MD5_OP(I, d, a, b, c, X[11], 0xbd3af235, 10);
  MD5_OP(I, c, d, a, b, X[2], 0x2ad7d2bb, 15);
  MD5_OP(I, b, c, d, a, X[9], 0xeb86d391, 21);

  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

#endif

extern "C" {

void md5_init(md5_context* ctx) {
  ctx->bit_count[0] = 0;
  ctx->bit_count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void md5_append(md5_context* ctx, const u8* data, s32 nbytes) {
  if (nbytes <= 0) return;

  u32 left = u32(nbytes);
  const u32 offset = (ctx->bit_count[0] >> 3) & 63;
  const u32 nbits = left << 3;

  // The 64-bit bit count, carried by hand.
  ctx->bit_count[1] += left >> 29;
  ctx->bit_count[0] += nbits;
  if (ctx->bit_count[0] < nbits) ctx->bit_count[1] += 1;

  // Complete a partly filled block first.
  if (offset != 0) {
    const u32 take = offset + left > 64 ? 64 - offset : left;
    memcpy(ctx->block + offset, data, take);
    if (offset + take < 64) return;
    md5_process(ctx, ctx->block);
    data += take;
    left -= take;
  }

  // Whole blocks straight from the caller's buffer.
  for (; left >= 64; data += 64, left -= 64) md5_process(ctx, data);

  if (left != 0) memcpy(ctx->block, data, left);
}

void md5_finish(md5_context* ctx, u8 digest[16]) {
  // The length before padding, least significant byte first.
  u8 length[8];
  for (int i = 0; i < 8; ++i) length[i] = u8(ctx->bit_count[i >> 2] >> ((i & 3) * 8));

  md5_append(ctx, pad, s32(((55 - (ctx->bit_count[0] >> 3)) & 63) + 1));
  md5_append(ctx, length, 8);

  for (int i = 0; i < 16; ++i) digest[i] = u8(ctx->state[i >> 2] >> ((i & 3) * 8));
}

}  // extern "C"
