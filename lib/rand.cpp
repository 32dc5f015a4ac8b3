// ISAAC, 32-bit form with a 256-word state.
//
// isaac() performs one generator run: 256 steps over memory, each mixing the
// accumulator with a shifted copy of itself and the partner word half a table
// away, then producing one result through two table lookups. The shift cycles
// through four values, so each loop body performs four steps, one per shift.
// randinit() fills memory from the golden ratio, scrambled, optionally mixed
// with the seed held in results, and makes the first run.
#include "lib/rand.h"

namespace {

// A word of memory addressed by a byte offset; the mask keeps the offset on a
// word boundary inside the 1024-byte table, so the lookups need no shift.
inline u32& word_at(u32* memory, u32 byte_offset) {
  return *reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(memory) +
                                 (byte_offset & (255u << 2)));
}

// One step of a run: m is memory[i], partner memory[j], r results[i].
#define ISAAC_STEP(mix, m, partner, r)       \
  do {                                       \
    const u32 x = (m);                       \
    a = (a ^ (mix)) + (partner);             \
    const u32 y = word_at(mem, x) + a + b;   \
    (m) = y;                                 \
    b = word_at(mem, y >> 8) + x;            \
    (r) = b;                                 \
  } while (0)

// The scramble of the initialisation: eight rows over the working words.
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

}  // namespace

extern "C" {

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

void randinit(isaac_context* ctx, int use_seed) {
  ctx->accumulator = 0;
  ctx->last_result = 0;
  ctx->run_counter = 0;

  u32 s0, s1, s2, s3, s4, s5, s6, s7;
  s0 = s1 = s2 = s3 = s4 = s5 = s6 = s7 = 0x9e3779b9u;  // the golden ratio
  for (int k = 0; k < 4; ++k) ISAAC_SCRAMBLE(s0, s1, s2, s3, s4, s5, s6, s7);

  u32* const mem = ctx->memory;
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

  isaac(ctx);
  ctx->results_left = 256;
}

}  // extern "C"
