// ISAAC generator: the published and known values of the zero-seeded sequence,
// independence of contexts, and that a seeded randinit ignores stale state.
#include "lib/rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "tests/vectors/isaac_vectors.h"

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
  for (const auto& c : tarn::vectors::kIsaacZeroSeedDraws)
    EXPECT_EQ(seq.at(c.draw - 1), c.value) << "draw " << c.draw;
  EXPECT_EQ(ctx.results_left, 253u);
  EXPECT_EQ(ctx.run_counter, 2u);
}

TEST(Isaac, SecondRunMatchesPublishedOutput) {
  isaac_context ctx;
  zero_seeded(&ctx);
  isaac(&ctx);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ctx.results[i], tarn::vectors::kIsaacPublished[i]) << "results[" << i << "]";
  EXPECT_EQ(ctx.last_result, ctx.results[255]);
  EXPECT_EQ(ctx.run_counter, 2u);
}

TEST(Isaac, UnseededInitIgnoresResults) {
  isaac_context ctx;
  std::memset(&ctx, 0xa5, sizeof ctx);
  randinit(&ctx, 0);
  const std::vector<u32> expected(std::begin(tarn::vectors::kIsaacUnseeded),
                                  std::end(tarn::vectors::kIsaacUnseeded));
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
    for (int k = 0; k < 2 * burst && got_b.size() < want.size(); ++k)
      got_b.push_back(isaac_next(&b));
  }
  while (got_b.size() < want.size()) got_b.push_back(isaac_next(&b));
  EXPECT_EQ(got_a, want);
  EXPECT_EQ(got_b, want);
}

// A skip lands where as many single draws land, with the same generator
// state, from a fresh batch or one partly used, ending short of a batch edge,
// on it or past it, across whole batches run without results.
TEST(Isaac, SkipMatchesSingleDraws) {
  const struct {
    int used;
    u32 skip;
  } rows[] = {{0, 0},   {0, 255}, {0, 256},  {0, 257},   {0, 512},  {0, 513},
              {3, 253}, {3, 254}, {3, 1000}, {256, 256}, {7, 70000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "used " << row.used << ", skip " << row.skip);
    isaac_context skipped;
    isaac_context drawn;
    zero_seeded(&skipped);
    zero_seeded(&drawn);
    draws(&skipped, row.used);
    draws(&drawn, row.used + static_cast<int>(row.skip));
    isaac_skip(&skipped, row.skip);
    EXPECT_EQ(skipped.results_left, drawn.results_left);
    EXPECT_EQ(skipped.run_counter, drawn.run_counter);
    EXPECT_EQ(skipped.accumulator, drawn.accumulator);
    EXPECT_EQ(skipped.last_result, drawn.last_result);
    EXPECT_TRUE(std::equal(std::begin(skipped.memory), std::end(skipped.memory), drawn.memory));
    EXPECT_EQ(draws(&skipped, 300), draws(&drawn, 300));
  }
}

}  // namespace
