// ISAAC generator: the published and known values of the zero-seeded sequence,
// independence of contexts, and that a seeded randinit ignores stale state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/rand.h"

namespace {

void zero_seeded(isaac_context* ctx) {
  std::memset(ctx->results, 0, sizeof ctx->results);
  randinit(ctx, 1);
}

std::vector<u32> draws(isaac_context* ctx, int n) {
  std::vector<u32> out(n);
  for (auto& v : out) v = isaac_next(ctx);
  return out;
}

TEST(Isaac, ZeroSeedKnownDraws) {
  isaac_context ctx;
  zero_seeded(&ctx);
  EXPECT_EQ(ctx.results_left, 256u);
  const std::vector<u32> seq = draws(&ctx, 259);

  struct Case {
    int draw;  // 1-based position in the sequence
    u32 value;
  };
  const Case cases[] = {
      {1, 0x182600f3}, {2, 0x300b4a8d}, {3, 0x301b6622}, {4, 0xb08acd21},
      {5, 0x296fd679}, {6, 0x995206e9}, {7, 0xb3ffa8b5}, {8, 0x0fc99c24},
      // Last of the first batch, then the first of the second run.
      {256, 0xe76dd339}, {257, 0x7a68710f}, {258, 0x6554abda}, {259, 0x90c10757},
  };
  for (const Case& c : cases) EXPECT_EQ(seq[c.draw - 1], c.value) << "draw " << c.draw;
  EXPECT_EQ(ctx.results_left, 253u);
  EXPECT_EQ(ctx.run_counter, 2u);
}

TEST(Isaac, SecondRunMatchesPublishedOutput) {
  isaac_context ctx;
  zero_seeded(&ctx);
  isaac(&ctx);
  EXPECT_EQ(ctx.results[0], 0xf650e4c8u);
  EXPECT_EQ(ctx.results[1], 0xe448e96du);
  EXPECT_EQ(ctx.results[2], 0x98db2fb4u);
  EXPECT_EQ(ctx.results[3], 0xf5fad54fu);
  EXPECT_EQ(ctx.last_result, ctx.results[255]);
  EXPECT_EQ(ctx.run_counter, 2u);
}

TEST(Isaac, UnseededInitIgnoresResults) {
  isaac_context ctx;
  std::memset(&ctx, 0xa5, sizeof ctx);
  randinit(&ctx, 0);
  const std::vector<u32> expected = {0x71d71fd2, 0xb54adae7, 0xd4788559, 0xc36129fa};
  EXPECT_EQ(draws(&ctx, 4), expected);
}

TEST(Isaac, SeededInitIgnoresStaleState) {
  isaac_context clean;
  std::memset(&clean, 0, sizeof clean);
  zero_seeded(&clean);
  const std::vector<u32> want = draws(&clean, 1000);

  // Everything but the seed holds leftovers of an earlier use, or garbage.
  isaac_context used;
  zero_seeded(&used);
  draws(&used, 777);
  isaac_context junk;
  u32 fill = 0x12345678;
  for (u32& word : junk.memory) word = fill = fill * 1664525u + 1013904223u;
  junk.accumulator = 0xdeadbeef;
  junk.last_result = 0xcafef00d;
  junk.run_counter = 0xfffffffe;
  junk.results_left = 3;

  for (isaac_context* ctx : {&used, &junk}) {
    zero_seeded(ctx);
    EXPECT_EQ(draws(ctx, 1000), want);
  }
}

TEST(Isaac, InterleavedContextsAreIndependent) {
  isaac_context solo;
  zero_seeded(&solo);
  const std::vector<u32> want = draws(&solo, 2000);

  isaac_context a;
  isaac_context b;
  zero_seeded(&a);
  zero_seeded(&b);
  std::vector<u32> got_a;
  std::vector<u32> got_b;
  // Uneven bursts, so run boundaries of the two contexts fall at different
  // moments.
  for (int burst = 1; got_a.size() < want.size(); burst = burst % 37 + 1) {
    for (int k = 0; k < burst && got_a.size() < want.size(); ++k) got_a.push_back(isaac_next(&a));
    for (int k = 0; k < 2 * burst && got_b.size() < want.size(); ++k) got_b.push_back(isaac_next(&b));
  }
  while (got_b.size() < want.size()) got_b.push_back(isaac_next(&b));
  EXPECT_EQ(got_a, want);
  EXPECT_EQ(got_b, want);
}

}  // namespace
