// ISAAC, 32-bit form with a 256-word state.
//
// isaac() performs one generator run: 256 steps over memory, each mixing the
// accumulator with a shifted copy of itself and the partner word half a table
// away, then producing one result through two table lookups. The shift cycles
// through four values, so each loop body performs four steps, one per shift.
// randinit() fills memory from the golden ratio, scrambled, optionally mixed
// with the seed held in results, and makes the first run. On the device (Thumb
// state of an ARMv5TE core) the run is written in assembly; elsewhere in C++.
#include "lib/rand.h"

namespace {

// A word of memory addressed by a byte offset; the mask keeps the offset on a
// word boundary inside the 1024-byte table, so the lookups need no shift.
inline u32& word_at(u32* memory, u32 byte_offset) {
  return *reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(memory) +
                                 (byte_offset & (255u << 2)));
}

// One step of a run: m is memory[i], partner memory[j], r results[i].
#define ISAAC_STEP(mix, m, partner, r)     \
  do {                                     \
    const u32 x = (m);                     \
    a = (a ^ (mix)) + (partner);           \
    const u32 y = word_at(mem, x) + a + b; \
    (m) = y;                               \
    b = word_at(mem, y >> 8) + x;          \
    (r) = b;                               \
  } while (0)

// The scramble of the initialisation: eight rows over the working words.
// clang-format off
#define ISAAC_SCRAMBLE(s0, s1, s2, s3, s4, s5, s6, s7) \
  do {                                                 \
    s0 ^= s1 << 11; s3 += s0; s1 += s2;                \
    s1 ^= s2 >> 2;  s4 += s1; s2 += s3;                \
    s2 ^= s3 << 8;  s5 += s2; s3 += s4;                \
    s3 ^= s4 >> 16; s6 += s3; s4 += s5;                \
    s4 ^= s5 << 10; s7 += s4; s5 += s6;                \
    s5 ^= s6 >> 4;  s0 += s5; s6 += s7;                \
    s6 ^= s7 << 8;  s1 += s6; s7 += s0;                \
    s7 ^= s0 >> 9;  s2 += s7; s0 += s1;                \
  } while (0)
// clang-format on

}  // namespace

extern "C" {

#if defined(__thumb__) && !defined(__thumb2__)

// The generator run in Thumb-1 assembly for the device, where it dominates
// the run time (one run per 256 draws, some 330 million runs in a full run).
// GCC's version shuffles values through the high registers (about 21
// instructions a step); this one keeps everything a step touches in the
// eight low registers, at 17 instructions a step:
//   r0 a, r1 b, r2 x (then the results pointer), r3 scratch,
//   r4 memory, r5 the mask 0x3FC (a lookup index as a byte offset),
//   r6 &memory[i], r7 &memory[j] (the partner), r8 &results[i], r9 the end
//   of the half, ip &accumulator.
// The steps are those of the C++ version below, sixteen to a loop pass.
// The context's fields lie at fixed offsets: results +4, memory +1028,
// accumulator +2052, last_result +2056, run_counter +2060.
static_assert(__builtin_offsetof(isaac_context, results) == 4);
static_assert(__builtin_offsetof(isaac_context, memory) == 1028);
static_assert(__builtin_offsetof(isaac_context, accumulator) == 2052);
static_assert(__builtin_offsetof(isaac_context, last_result) == 2056);
static_assert(__builtin_offsetof(isaac_context, run_counter) == 2060);

__attribute__((naked)) void isaac(isaac_context*) {
  // GCC hands inline assembly to the assembler in divided syntax for Thumb-1.
  // The comments line up beside the instructions.
  // clang-format off
  __asm__(
      ".syntax unified\n"
      ".macro isaac_t1_step shift, amount, off\n"
      "  ldr   r2, [r6, #\\off]\n"    // x = memory[i]
      "  \\shift r3, r0, #\\amount\n"
      "  eors  r0, r3\n"
      "  ldr   r3, [r7, #\\off]\n"
      "  adds  r0, r0, r3\n"          // a = (a ^ shifted a) + memory[j]
      "  movs  r3, r2\n"
      "  ands  r3, r5\n"
      "  ldr   r3, [r4, r3]\n"
      "  adds  r3, r3, r0\n"
      "  adds  r3, r3, r1\n"          // y = memory[(x >> 2) & 255] + a + b
      "  str   r3, [r6, #\\off]\n"
      "  lsrs  r3, r3, #8\n"
      "  ands  r3, r5\n"
      "  ldr   r3, [r4, r3]\n"
      "  adds  r1, r3, r2\n"          // b = memory[(y >> 10) & 255] + x
      "  mov   r2, r8\n"
      "  str   r1, [r2, #\\off]\n"    // results[i] = b
      ".endm\n"
      ".macro isaac_t1_four off\n"
      "  isaac_t1_step lsls, 13, \\off\n"
      "  isaac_t1_step lsrs, 6, \\off+4\n"
      "  isaac_t1_step lsls, 2, \\off+8\n"
      "  isaac_t1_step lsrs, 16, \\off+12\n"
      ".endm\n"
      "  push  {r4, r5, r6, r7, lr}\n"
      "  mov   r2, r8\n"
      "  mov   r3, r9\n"
      "  push  {r2, r3}\n"
      "  adds  r6, r0, #4\n"
      "  mov   r8, r6\n"             // &results[0]
      "  movs  r3, #128\n"
      "  lsls  r3, r3, #3\n"          // 1024
      "  adds  r4, r6, r3\n"          // &memory[0]
      "  adds  r3, r4, r3\n"          // &accumulator
      "  mov   ip, r3\n"
      "  ldr   r1, [r3, #8]\n"
      "  adds  r1, #1\n"
      "  str   r1, [r3, #8]\n"        // run_counter += 1
      "  ldr   r2, [r3, #4]\n"
      "  adds  r1, r1, r2\n"          // b = last_result + run_counter
      "  ldr   r0, [r3, #0]\n"        // a = accumulator
      "  movs  r5, #255\n"
      "  lsls  r5, r5, #2\n"          // 0x3FC
      "  movs  r6, r4\n"
      "  movs  r3, #128\n"
      "  lsls  r3, r3, #2\n"          // 512
      "  adds  r7, r4, r3\n"          // first half: partners in the second
      "  mov   r9, r7\n"
      "1:\n"
      "  isaac_t1_four 0\n"
      "  isaac_t1_four 16\n"
      "  isaac_t1_four 32\n"
      "  isaac_t1_four 48\n"
      "  adds  r6, #64\n"
      "  adds  r7, #64\n"
      "  mov   r2, r8\n"
      "  adds  r2, #64\n"
      "  mov   r8, r2\n"
      "  cmp   r6, r9\n"
      "  beq   3f\n"
      "  b     1b\n"                  // out of a conditional branch's reach
      "3:\n"
      "  cmp   r7, r6\n"              // partners behind: the second half is done
      "  bls   2f\n"
      "  movs  r7, r4\n"              // second half: partners in the first
      "  movs  r3, #128\n"
      "  lsls  r3, r3, #2\n"
      "  adds  r3, r6, r3\n"
      "  mov   r9, r3\n"
      "  b     1b\n"
      "2:\n"
      "  mov   r3, ip\n"
      "  str   r0, [r3, #0]\n"        // accumulator = a
      "  str   r1, [r3, #4]\n"        // last_result = b
      "  pop   {r2, r3}\n"
      "  mov   r8, r2\n"
      "  mov   r9, r3\n"
      "  pop   {r4, r5, r6, r7, pc}\n"
      ".purgem isaac_t1_four\n"
      ".purgem isaac_t1_step\n"
      ".syntax divided\n");
  // clang-format on
}

#else

void isaac(isaac_context* ctx) {
  u32* const mem = ctx->memory;
  u32* const res = ctx->results;
  const u32 run = ctx->run_counter + 1;
  ctx->run_counter = run;
  u32 a = ctx->accumulator;
  u32 b = ctx->last_result + run;

  // First half: partners lie in the second half, not yet rewritten.
  for (u32 i = 0; i < 128; i += 4) {
    ISAAC_STEP(a << 13, mem[i], mem[i + 128], res[i]);
    ISAAC_STEP(a >> 6, mem[i + 1], mem[i + 129], res[i + 1]);
    ISAAC_STEP(a << 2, mem[i + 2], mem[i + 130], res[i + 2]);
    ISAAC_STEP(a >> 16, mem[i + 3], mem[i + 131], res[i + 3]);
  }
  // Second half: partners are the words this run wrote in the first half.
  for (u32 i = 128; i < 256; i += 4) {
    ISAAC_STEP(a << 13, mem[i], mem[i - 128], res[i]);
    ISAAC_STEP(a >> 6, mem[i + 1], mem[i - 127], res[i + 1]);
    ISAAC_STEP(a << 2, mem[i + 2], mem[i - 126], res[i + 2]);
    ISAAC_STEP(a >> 16, mem[i + 3], mem[i - 125], res[i + 3]);
  }

  ctx->last_result = b;
  ctx->accumulator = a;
}

#endif

void randinit(isaac_context* ctx, int use_seed) {
  ctx->accumulator = 0;
  ctx->last_result = 0;
  ctx->run_counter = 0;

  u32 s0, s1, s2, s3, s4, s5, s6, s7;
  s0 = s1 = s2 = s3 = s4 = s5 = s6 = s7 = 0x9e3779b9u;  // the golden ratio
  for (int k = 0; k < 4; ++k) ISAAC_SCRAMBLE(s0, s1, s2, s3, s4, s5, s6, s7);

  u32* const mem = ctx->memory;
  // Eight working words to a line.
  // clang-format off
  if (use_seed) {
    // Two passes: the seed, then memory as the first pass left it. The
    // working words carry over between groups and passes.
    for (int pass = 0; pass < 2; ++pass) {
      const u32* const src = pass == 0 ? ctx->results : mem;
      for (u32 g = 0; g < 256; g += 8) {
        s0 += src[g];     s1 += src[g + 1]; s2 += src[g + 2]; s3 += src[g + 3];
        s4 += src[g + 4]; s5 += src[g + 5]; s6 += src[g + 6]; s7 += src[g + 7];
        ISAAC_SCRAMBLE(s0, s1, s2, s3, s4, s5, s6, s7);
        mem[g] = s0;     mem[g + 1] = s1; mem[g + 2] = s2; mem[g + 3] = s3;
        mem[g + 4] = s4; mem[g + 5] = s5; mem[g + 6] = s6; mem[g + 7] = s7;
      }
    }
  } else {
    for (u32 g = 0; g < 256; g += 8) {
      ISAAC_SCRAMBLE(s0, s1, s2, s3, s4, s5, s6, s7);
      mem[g] = s0;     mem[g + 1] = s1; mem[g + 2] = s2; mem[g + 3] = s3;
      mem[g + 4] = s4; mem[g + 5] = s5; mem[g + 6] = s6; mem[g + 7] = s7;
    }
  }
  // clang-format on

  isaac(ctx);
  ctx->results_left = 256;
}

}  // extern "C"
