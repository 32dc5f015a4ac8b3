/* ISAAC on the device core, and the reference stream built from it: the draw
   order of the zero-seeded generator, the unseeded variant, the layout that
   fillBufWithRandom gives the disc words (most significant byte first), and
   digests of reference sections as the test computes them. */
#include "app/stress_read_dorn.h"
#include "lib/rand.h"
#include "tests/target/check.h"

namespace {

void seeded(isaac_context* ctx) {
  for (u32 i = 0; i < 256; i++) ctx->results[i] = 0;
  randinit(ctx, 1);
}

void draw_order() {
  static const u32 first[] = {0x182600f3, 0x300b4a8d, 0x301b6622, 0xb08acd21,
                              0x296fd679, 0x995206e9, 0xb3ffa8b5, 0x0fc99c24};
  isaac_context ctx;
  seeded(&ctx);
  CHECK_EQ(ctx.results_left, 256);
  for (u32 i = 0; i < 8; i++) CHECK_EQ_ROW(i, isaac_next(&ctx), first[i]);
  for (u32 i = 8; i < 255; i++) isaac_next(&ctx);
  // Draws 256 to 259: the end of the first batch, then the next run's top.
  CHECK_EQ(isaac_next(&ctx), 0xe76dd339);
  CHECK_EQ(isaac_next(&ctx), 0x7a68710f);
  CHECK_EQ(isaac_next(&ctx), 0x6554abda);
  CHECK_EQ(isaac_next(&ctx), 0x90c10757);
}

void published_output_and_unseeded() {
  isaac_context ctx;
  seeded(&ctx);
  isaac(&ctx);
  static const u32 published[] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f};
  for (u32 i = 0; i < 4; i++) CHECK_EQ_ROW(i, ctx.results[i], published[i]);

  static const u32 unseeded[] = {0x71d71fd2, 0xb54adae7, 0xd4788559, 0xc36129fa};
  for (u32 i = 0; i < 256; i++) ctx.results[i] = 0xA5A5A5A5;  // must be ignored
  randinit(&ctx, 0);
  for (u32 i = 0; i < 4; i++) CHECK_EQ_ROW(i, isaac_next(&ctx), unseeded[i]);
}

void stale_state_is_ignored() {
  isaac_context ctx;
  u32* raw = (u32*)&ctx;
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

void reference_digests() {
  static const struct {
    u32 offset, size;
    const char* digest;
  } rows[] = {
      {0, 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {0, 32, "c6eadeda8f77e3ed668a9bec742e5d5c"},
      {4, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
      {5, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
      {7, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
      {4096, 2080, "7bb92663189a7d7f1f57855ac2a9c236"},
  };
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    u8 digest[16];
    MD5_sum_rand_sequence(rows[i].offset, rows[i].size, digest);
    CHECK_HEX_ROW(i, digest, 16, rows[i].digest);
  }
}

}  // namespace

extern "C" int main() {
  draw_order();
  published_output_and_unseeded();
  stale_state_is_ignored();
  reference_stream_layout();
  reference_digests();
  return check_summary();
}
