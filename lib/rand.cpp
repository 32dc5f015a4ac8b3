// ISAAC, 32-bit form with a 256-word state.
//
// isaac() performs one generator run: 256 steps over memory, each mixing the
// accumulator with a shifted copy of itself and the partner word half a table
// away, then producing one result through two table lookups. The shift cycles
// through four values, so each loop body performs four steps, one per shift.
// isaac_advance() performs runs whose results nobody reads (whole batches of
// a skip): the same steps without the result stores.
// randinit() fills memory from the golden ratio, scrambled, optionally mixed
// with the seed held in results, and makes the first run. On the device (Thumb
// state of an ARMv5TE core) the run is written in assembly; elsewhere in C++.
#include "lib/rand.h"

namespace {

// The scramble of the initialisation: eight rows over the working words.
// clang-format off
// NOLINTBEGIN(bugprone-macro-parentheses): variables only; (s0) ^= ... makes GCC's code longer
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
// NOLINTEND(bugprone-macro-parentheses)
// clang-format on

#if !defined(__thumb__) || defined(__thumb2__)
// A word of memory addressed by a byte offset; the mask keeps the offset on a
// word boundary inside the 1024-byte table, so the lookups need no shift.
inline u32& word_at(u32* memory, u32 byte_offset) {
  return *reinterpret_cast<u32*>(reinterpret_cast<unsigned char*>(memory) +
                                 (byte_offset & (255u << 2)));
}
// One step of a run: m is memory[i], partner memory[j], i the index of the
// result, which is written only when the run keeps its results.
#define ISAAC_STEP(mix, m, partner, i)      \
  do {                                      \
    const u32 x = (m);                      \
    a = (a ^ (mix)) + (partner);            \
    const u32 y = word_at(mem, x) + a + b;  \
    (m) = y;                                \
    b = word_at(mem, y >> 8) + x;           \
    if constexpr (kKeepResults) res[i] = b; \
  } while (0)

// One generator run; a run for a skipped batch leaves results alone.
template <bool kKeepResults>
void generator_run(isaac_context* ctx) {
  u32* const mem = ctx->memory;
  u32* const res = ctx->results;
  const u32 run = ctx->run_counter + 1;
  ctx->run_counter = run;
  u32 a = ctx->accumulator;
  u32 b = ctx->last_result + run;

  // First half: partners lie in the second half, not yet rewritten.
  for (u32 i = 0; i < 128; i += 4) {
    ISAAC_STEP(a << 13, mem[i], mem[i + 128], i);
    ISAAC_STEP(a >> 6, mem[i + 1], mem[i + 129], i + 1);
    ISAAC_STEP(a << 2, mem[i + 2], mem[i + 130], i + 2);
    ISAAC_STEP(a >> 16, mem[i + 3], mem[i + 131], i + 3);
  }
  // Second half: partners are the words this run wrote in the first half.
  for (u32 i = 128; i < 256; i += 4) {
    ISAAC_STEP(a << 13, mem[i], mem[i - 128], i);
    ISAAC_STEP(a >> 6, mem[i + 1], mem[i - 127], i + 1);
    ISAAC_STEP(a << 2, mem[i + 2], mem[i - 126], i + 2);
    ISAAC_STEP(a >> 16, mem[i + 3], mem[i - 125], i + 3);
  }

  ctx->last_result = b;
  ctx->accumulator = a;
}

#endif

}  // namespace

extern "C" {

#if defined(__thumb__) && !defined(__thumb2__)

// The generator runs in Thumb-1 assembly for the device, where they dominate
// the run time (some 330 million runs in a full run, nearly all of them runs
// whose results are skipped). GCC's version shuffles values through the high
// registers (about 21 instructions a step); these keep everything a step
// touches in the eight low registers, at 15 instructions a step, 17 with the
// result store:
//   r0 a, r1 b, r2 x (then the results pointer), r3 scratch,
//   r4 memory, r5 the mask 0x3FC (a lookup index as a byte offset),
//   r6 &memory[i], r7 &memory[j] (the partner), r8 &results[i] (isaac) or
//   the runs left (isaac_advance), r9 the end of the half, ip &accumulator.
// The steps are those of the C++ version below.
// The context's fields lie at fixed offsets: results +4, memory +1028,
// accumulator +2052, last_result +2056, run_counter +2060.
static_assert(__builtin_offsetof(isaac_context, results) == 4);
static_assert(__builtin_offsetof(isaac_context, memory) == 1028);
static_assert(__builtin_offsetof(isaac_context, accumulator) == 2052);
static_assert(__builtin_offsetof(isaac_context, last_result) == 2056);
static_assert(__builtin_offsetof(isaac_context, run_counter) == 2060);

// The step without its result, at word offset off of memory[i] and memory[j];
// b is left in r1. GCC hands inline assembly to the assembler in divided
// syntax for Thumb-1; each function opens with this and purges it at the end.
// clang-format off
#define ISAAC_T1_MIX_MACRO                                          \
  ".syntax unified\n"                                               \
  ".macro isaac_t1_mix shift, amount, off\n"                        \
  "  ldr   r2, [r6, #\\off]\n"    /* x = memory[i] */               \
  "  \\shift r3, r0, #\\amount\n"                                   \
  "  eors  r0, r3\n"                                                \
  "  ldr   r3, [r7, #\\off]\n"                                      \
  "  adds  r0, r0, r3\n"          /* a = (a ^ shifted a) + memory[j] */ \
  "  movs  r3, r2\n"                                                \
  "  ands  r3, r5\n"                                                \
  "  ldr   r3, [r4, r3]\n"                                          \
  "  adds  r3, r3, r0\n"                                            \
  "  adds  r3, r3, r1\n"          /* y = memory[(x >> 2) & 255] + a + b */ \
  "  str   r3, [r6, #\\off]\n"                                      \
  "  lsrs  r3, r3, #8\n"                                            \
  "  ands  r3, r5\n"                                                \
  "  ldr   r3, [r4, r3]\n"                                          \
  "  adds  r1, r3, r2\n"          /* b = memory[(y >> 10) & 255] + x */ \
  ".endm\n"

// Call-frame notes for the prologue and epilogue both routines share, so that
// a debugger unwinds from any instruction: r4-r7 and lr pushed, then r8 and
// r9 through r2 and r3; on the way out r8 and r9 sit in r2 and r3 until moved
// back. isaac_advance's early return comes before the pushes and needs none.
#define ISAAC_T1_CFI_PUSH                                           \
  ".cfi_def_cfa_offset 20\n"                                        \
  ".cfi_offset r4, -20\n"                                           \
  ".cfi_offset r5, -16\n"                                           \
  ".cfi_offset r6, -12\n"                                           \
  ".cfi_offset r7, -8\n"                                            \
  ".cfi_offset lr, -4\n"
#define ISAAC_T1_CFI_PUSH_HIGH                                      \
  ".cfi_def_cfa_offset 28\n"                                        \
  ".cfi_offset r8, -28\n"                                           \
  ".cfi_offset r9, -24\n"
#define ISAAC_T1_CFI_POP_HIGH                                       \
  ".cfi_def_cfa_offset 20\n"                                        \
  ".cfi_register r8, r2\n"                                          \
  ".cfi_register r9, r3\n"

// The end of a pass over the memory words (r6 the word, r9 the half's end,
// r7 the partner): go on in this half, or start the second half with the
// partners in the first (r4), or fall through at 2 when both are done.
#define ISAAC_T1_NEXT_HALF                                          \
  "  cmp   r6, r9\n"                                                \
  "  beq   3f\n"                                                    \
  "  b     1b\n" /* out of a conditional branch's reach */          \
  "3:\n"                                                            \
  "  cmp   r7, r6\n" /* partners behind: the second half is done */ \
  "  bls   2f\n"                                                    \
  "  movs  r7, r4\n" /* second half: partners in the first */       \
  "  movs  r3, #128\n"                                              \
  "  lsls  r3, r3, #2\n"                                            \
  "  adds  r3, r6, r3\n"                                            \
  "  mov   r9, r3\n"                                                \
  "  b     1b\n"                                                    \
  "2:\n"
// Keeps a (r0) and b (r1) in the context (ip), restores r8 and r9 and
// returns.
#define ISAAC_T1_SAVE_AND_RETURN                                    \
  "  mov   r3, ip\n"                                                \
  "  str   r0, [r3, #0]\n" /* accumulator = a */                    \
  "  str   r1, [r3, #4]\n" /* last_result = b */                    \
  "  pop   {r2, r3}\n" ISAAC_T1_CFI_POP_HIGH                        \
  "  mov   r8, r2\n"                                                \
  ".cfi_restore r8\n"                                               \
  "  mov   r9, r3\n"                                                \
  ".cfi_restore r9\n"                                               \
  "  pop   {r4, r5, r6, r7, pc}\n"

__attribute__((naked)) void isaac(isaac_context*) {
  // The comments line up beside the instructions.
  __asm__(
      ISAAC_T1_MIX_MACRO
      ".macro isaac_t1_step shift, amount, off\n"
      "  isaac_t1_mix \\shift, \\amount, \\off\n"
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
      ISAAC_T1_CFI_PUSH
      "  mov   r2, r8\n"
      "  mov   r3, r9\n"
      "  push  {r2, r3}\n"
      ISAAC_T1_CFI_PUSH_HIGH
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
      ISAAC_T1_NEXT_HALF
      ISAAC_T1_SAVE_AND_RETURN
      ".purgem isaac_t1_four\n"
      ".purgem isaac_t1_step\n"
      ".purgem isaac_t1_mix\n"
      ".syntax divided\n");
}

// Runs without results: a and b stay in registers from one run to the next,
// and a loop pass covers 32 steps, as far as the load and store offsets
// reach, so the loop costs 5 instructions per 32 steps.
__attribute__((naked)) void isaac_advance(isaac_context*, u32) {
  __asm__(
      ISAAC_T1_MIX_MACRO
      ".macro isaac_t1_mix4 off\n"
      "  isaac_t1_mix lsls, 13, \\off\n"
      "  isaac_t1_mix lsrs, 6, \\off+4\n"
      "  isaac_t1_mix lsls, 2, \\off+8\n"
      "  isaac_t1_mix lsrs, 16, \\off+12\n"
      ".endm\n"
      "  cmp   r1, #0\n"
      "  bne   0f\n"
      "  bx    lr\n"                  // no runs
      "0:\n"
      "  push  {r4, r5, r6, r7, lr}\n"
      ISAAC_T1_CFI_PUSH
      "  mov   r2, r8\n"
      "  mov   r3, r9\n"
      "  push  {r2, r3}\n"
      ISAAC_T1_CFI_PUSH_HIGH
      "  mov   r8, r1\n"             // runs left
      "  movs  r3, #128\n"
      "  lsls  r3, r3, #3\n"          // 1024
      "  adds  r4, r0, r3\n"
      "  adds  r4, #4\n"              // &memory[0]
      "  adds  r3, r4, r3\n"          // &accumulator
      "  mov   ip, r3\n"
      "  ldr   r0, [r3, #0]\n"        // a = accumulator
      "  ldr   r1, [r3, #4]\n"        // b = last_result
      "  movs  r5, #255\n"
      "  lsls  r5, r5, #2\n"          // 0x3FC
      "4:\n"
      "  mov   r3, ip\n"
      "  ldr   r2, [r3, #8]\n"
      "  adds  r2, #1\n"
      "  str   r2, [r3, #8]\n"        // run_counter += 1
      "  adds  r1, r1, r2\n"          // b = last result + run_counter
      "  movs  r6, r4\n"
      "  movs  r3, #128\n"
      "  lsls  r3, r3, #2\n"          // 512
      "  adds  r7, r4, r3\n"          // first half: partners in the second
      "  mov   r9, r7\n"
      "1:\n"
      "  isaac_t1_mix4 0\n"
      "  isaac_t1_mix4 16\n"
      "  isaac_t1_mix4 32\n"
      "  isaac_t1_mix4 48\n"
      "  isaac_t1_mix4 64\n"
      "  isaac_t1_mix4 80\n"
      "  isaac_t1_mix4 96\n"
      "  isaac_t1_mix4 112\n"
      "  adds  r6, #128\n"
      "  adds  r7, #128\n"
      ISAAC_T1_NEXT_HALF
      "  mov   r3, r8\n"
      "  subs  r3, #1\n"
      "  mov   r8, r3\n"
      "  beq   5f\n"
      "  b     4b\n"                  // the next run
      "5:\n"
      ISAAC_T1_SAVE_AND_RETURN
      ".purgem isaac_t1_mix4\n"
      ".purgem isaac_t1_mix\n"
      ".syntax divided\n");
}
// clang-format on

#else

void isaac(isaac_context* ctx) { generator_run<true>(ctx); }

void isaac_advance(isaac_context* ctx, u32 runs) {
  for (; runs != 0; --runs) generator_run<false>(ctx);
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
