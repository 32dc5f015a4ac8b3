// The ISAAC pseudo-random generator (32-bit, 256-word state). Every context is
// independent and owned by its user; nothing here allocates or keeps state.
#ifndef LIB_RAND_H
#define LIB_RAND_H

#include "libc/rt_stdint.h"

extern "C" {

struct isaac_context {
  u32 results_left;  // entries of results not yet taken by isaac_next
  u32 results[256];  // results of the last run; the seed before randinit
  u32 memory[256];   // internal state
  u32 accumulator;
  u32 last_result;
  u32 run_counter;
};

void randinit(isaac_context* ctx, int use_seed);
void isaac(isaac_context* ctx);
// Performs `runs` generator runs that write no results: memory, the
// accumulator, the last result and the run counter advance as that many
// isaac() calls would advance them; results and results_left stay as they are.
void isaac_advance(isaac_context* ctx, u32 runs);

}  // extern "C"

// Takes the next value; each batch of 256 is handed out from index 255 down.
// The count is kept in a local so that a caller's loop of draws can hold it in
// a register: after a refill it is known to be 256, without reading it back.
static inline u32 isaac_next(isaac_context* ctx) {
  u32 left = ctx->results_left;
  if (left == 0) [[unlikely]] {
    isaac(ctx);
    left = 256;
  }
  ctx->results_left = --left;
  return ctx->results[left];
}

// Discards n draws, as n calls of isaac_next would: the batch in hand first,
// then whole batches by arithmetic on the count left, run without results,
// and a last run with results if the skip ends inside its batch.
static inline void isaac_skip(isaac_context* ctx, u32 n) {
  const u32 left = ctx->results_left;
  if (n <= left) {
    ctx->results_left = left - n;
    return;
  }
  n -= left;
  isaac_advance(ctx, n / 256);
  if (n % 256 == 0) {
    ctx->results_left = 0;  // the next draw refills, as after the last draw of a batch
    return;
  }
  isaac(ctx);
  ctx->results_left = 256 - n % 256;
}

#endif
