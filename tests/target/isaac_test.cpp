/* ISAAC on the device core, and the reference stream built from it: the draw
   order of the zero-seeded generator, the unseeded variant, the layout that
   fillBufWithRandom gives the disc words (most significant byte first), skips
   against single draws, and digests of reference sections as the test computes them. */
#include "app/stress_read_dorn.h"
#include "lib/rand.h"
#include "tests/target/check.h"
#include "tests/vectors/isaac_vectors.h"

namespace {

void seeded(isaac_context* ctx) {
  for (u32 i = 0; i < 256; i++) ctx->results[i] = 0;
  randinit(ctx, 1);
}

// The known draws, among them the end of the first batch and the next run's top.
void draw_order() {
  using tarn::vectors::kIsaacZeroSeedDraws;
  isaac_context ctx;
  seeded(&ctx);
  CHECK_EQ(ctx.results_left, 256);
  u32 drawn = 0;
  for (u32 i = 0; i < tarn::vectors::kIsaacZeroSeedDrawCount; i++) {
    u32 value = 0;
    while (drawn < kIsaacZeroSeedDraws[i].draw) {
      value = isaac_next(&ctx);
      drawn++;
    }
    CHECK_EQ_ROW(i, value, kIsaacZeroSeedDraws[i].value);
  }
}

void published_output_and_unseeded() {
  isaac_context ctx;
  seeded(&ctx);
  isaac(&ctx);
  for (u32 i = 0; i < 4; i++) CHECK_EQ_ROW(i, ctx.results[i], tarn::vectors::kIsaacPublished[i]);

  for (u32 i = 0; i < 256; i++) ctx.results[i] = 0xA5A5A5A5;  // must be ignored
  randinit(&ctx, 0);
  for (u32 i = 0; i < 4; i++) CHECK_EQ_ROW(i, isaac_next(&ctx), tarn::vectors::kIsaacUnseeded[i]);
}

void stale_state_is_ignored() {
  isaac_context ctx;
  u32* raw = reinterpret_cast<u32*>(&ctx);
  for (u32 i = 0; i < sizeof ctx / 4; i++) raw[i] = 0x5A5A0000 + i;
  seeded(&ctx);
  CHECK_EQ(isaac_next(&ctx), 0x182600f3);
}

void reference_stream_layout() {
  isaac_context ctx;
  seeded(&ctx);
  u32 words[6];
  for (u32 i = 0; i < 6; i++) words[i] = 0xEEEEEEEE;
  fillBufWithRandom(&ctx, words, 0);  // draws nothing, stores nothing
  CHECK_EQ(words[0], 0xEEEEEEEE);
  fillBufWithRandom(&ctx, words, 16);
  CHECK_HEX((const u8*)words, 16, "182600f3300b4a8d301b6622b08acd21");
  CHECK_EQ(words[4], 0xEEEEEEEE);
  // A second call continues the stream.
  fillBufWithRandom(&ctx, words, 4);
  CHECK_HEX((const u8*)words, 4, "296fd679");
}

// A skip lands where as many single draws land, with the same generator
// state: from a fresh batch and from one partly used, short of a batch edge,
// on it and past it, and across several whole batches run without results.
void skip_matches_draws() {
  static const struct {
    u32 used, skip;
  } rows[] = {
      {0, 0}, {0, 255}, {0, 256}, {0, 257}, {0, 511}, {0, 512},  {0, 513}, {0, 1280},
      {3, 0}, {3, 253}, {3, 254}, {3, 509}, {3, 510}, {3, 1000}, {256, 1}, {256, 256},
  };
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    isaac_context skipped, drawn;
    seeded(&skipped);
    seeded(&drawn);
    for (u32 k = 0; k < rows[i].used; k++) {
      isaac_next(&skipped);
      isaac_next(&drawn);
    }
    isaac_skip(&skipped, rows[i].skip);
    for (u32 k = 0; k < rows[i].skip; k++) isaac_next(&drawn);
    CHECK_EQ_ROW(i, skipped.results_left, drawn.results_left);
    CHECK_EQ_ROW(i, skipped.run_counter, drawn.run_counter);
    CHECK_EQ_ROW(i, skipped.accumulator, drawn.accumulator);
    CHECK_EQ_ROW(i, skipped.last_result, drawn.last_result);
    u32 differing = 0;
    for (u32 k = 0; k < 256; k++) differing += skipped.memory[k] != drawn.memory[k];
    CHECK_EQ_ROW(i, differing, 0);
    // The draws after the skip, across the next batch edge.
    for (u32 k = 0; k < 300; k++) differing += isaac_next(&skipped) != isaac_next(&drawn);
    CHECK_EQ_ROW(i, differing, 0);
  }
}

// Whole runs without results leave results alone and advance the rest as
// isaac() does; zero runs change nothing.
void advance_writes_no_results() {
  isaac_context advanced, run;
  seeded(&advanced);
  seeded(&run);
  for (u32 k = 0; k < 256; k++) advanced.results[k] = 0xC0DE0000 + k;
  isaac_advance(&advanced, 0);
  CHECK_EQ(advanced.run_counter, run.run_counter);
  isaac_advance(&advanced, 3);
  for (u32 k = 0; k < 3; k++) isaac(&run);
  u32 untouched = 0, differing = 0;
  for (u32 k = 0; k < 256; k++) {
    untouched += advanced.results[k] == 0xC0DE0000 + k;
    differing += advanced.memory[k] != run.memory[k];
  }
  CHECK_EQ(untouched, 256);
  CHECK_EQ(differing, 0);
  CHECK_EQ(advanced.run_counter, run.run_counter);
  CHECK_EQ(advanced.accumulator, run.accumulator);
  CHECK_EQ(advanced.last_result, run.last_result);
  CHECK_EQ(advanced.results_left, 256);
}

void reference_digests() {
  using tarn::vectors::kSectionDigests;
  for (u32 i = 0; i < tarn::vectors::kSectionDigestCount; i++) {
    u8 digest[16];
    MD5_sum_rand_sequence(kSectionDigests[i].offset, kSectionDigests[i].size, digest);
    CHECK_HEX_ROW(i, digest, 16, kSectionDigests[i].digest);
  }
}

}  // namespace

extern "C" int main() {
  draw_order();
  published_output_and_unseeded();
  stale_state_is_ignored();
  reference_stream_layout();
  skip_matches_draws();
  advance_writes_no_results();
  reference_digests();
  return check_summary();
}
