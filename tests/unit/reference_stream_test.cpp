// The reference stream and the test's sections: known bytes, digests and
// section facts, and that every way of producing the stream agrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "lib/rand.h"
#include "reference/sections.h"
#include "reference/stream.h"
#include "tests/vectors/isaac_vectors.h"

namespace tarn::reference {
namespace {

// Stream bytes [0, n) the plain way: one isaac_next per word, big-endian.
std::vector<std::uint8_t> stream_by_draws(std::size_t n) {
  isaac_context ctx;
  // With a nonzero flag, randinit mixes the contents of results into the state as the seed, so
  // they must be zeroed first or stack garbage would change every draw.
  std::memset(ctx.results, 0, sizeof ctx.results);
  randinit(&ctx, 1);
  std::vector<std::uint8_t> out(n);
  // Each draw supplies four bytes, top byte first: 0x182600f3 gives 18 26 00 f3. When n is not a
  // multiple of 4, the inner bound drops the unused low bytes of the last word.
  for (std::size_t i = 0; i < n; i += 4) {
    const u32 v = isaac_next(&ctx);
    for (std::size_t b = 0; b < 4 && i + b < n; ++b)
      out[i + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  }
  return out;
}

TEST(ReferenceStream, FirstBytes) {
  const std::vector<std::uint8_t> want = {0x18, 0x26, 0x00, 0xf3, 0x30, 0x0b, 0x4a, 0x8d,
                                          0x30, 0x1b, 0x66, 0x22, 0xb0, 0x8a, 0xcd, 0x21};
  EXPECT_EQ(make_reference_image(16), want);
}

TEST(ReferenceStream, AnyOffsetAndAnyCutAgreeWithDraws) {
  // Must reach the furthest end among the cases, 5184 for the first one, because std::equal does
  // not check the bounds of whole.
  const std::vector<std::uint8_t> whole = stream_by_draws(5 * 1024 + 64);
  struct Case {
    std::uint64_t offset;
    std::vector<std::size_t> pieces;  // generate() calls of these sizes, in order
  };
  // Offsets and cuts sit around multiples of 1024 bytes, the 256 words ISAAC makes per refill.
  // Offset 1023 with a piece of 2 straddles the first boundary; 4093 + 1027 = 5120 ends exactly on
  // one, so the next piece starts a new block. The zero-length piece must leave the position
  // unchanged.
  const Case cases[] = {
      {0, {5 * 1024 + 64}},          {1, {3, 1024, 1}}, {1023, {2, 2047}}, {1024, {1024, 1024}},
      {1030, {1, 1, 1, 2000, 0, 7}}, {4093, {1027, 5}},
  };
  for (const Case& c : cases) {
    StreamGenerator gen(c.offset);
    std::uint64_t at = c.offset;
    for (std::size_t n : c.pieces) {
      std::vector<std::uint8_t> got(n);
      gen.generate(got);
      ASSERT_TRUE(
          std::equal(got.begin(), got.end(), whole.begin() + static_cast<std::ptrdiff_t>(at)))
          << "offset " << c.offset << ", piece at " << at << " of " << n;
      at += n;
    }
    EXPECT_EQ(gen.position(), at);
  }
}

TEST(ReferenceStream, ImageSizes) {
  EXPECT_EQ(kDiscImageSize, 67'633'152u);
  EXPECT_EQ(kBytesNeeded, std::uint64_t{kOffsetMask} + kSizeMask);
}

TEST(SectionDigest, KnownValues) {
  using tarn::vectors::SectionDigestVector;
  std::vector<SectionDigestVector> cases(std::begin(tarn::vectors::kSectionDigests),
                                         std::end(tarn::vectors::kSectionDigests));
  // Offset comes before size here, the reverse of the Section initializers below.
  cases.push_back({739980, 393440, "b8a95499f3f09d6b19ade058b64c5db0"});  // iteration 0
  // Long enough for iteration 0, which ends at 739,980 + 393,440 = 1,133,420.
  const std::vector<std::uint8_t> prefix = make_reference_image(1'200'000);
  for (const SectionDigestVector& c : cases) {
    EXPECT_EQ(to_hex(section_digest(c.offset, c.size)), c.digest) << c.offset << "+" << c.size;
    EXPECT_EQ(to_hex(section_digest(prefix, c.offset, c.size)), c.digest)
        << c.offset << "+" << c.size;
  }
  // 1,199,000 + 1024 ends 24 bytes past the prefix, so this must throw rather than hash a
  // shortened range.
  EXPECT_THROW(section_digest(prefix, 1'199'000, 1024), std::out_of_range);
}

TEST(Sections, KnownSequence) {
  const auto& s = test_sections();
  // Fatal on mismatch, since the indexing and back() below rely on the size.
  ASSERT_EQ(s.size(), static_cast<std::size_t>(kIterations));
  const Section want[] = {{0, 393440, 739980},
                          {1, 222752, 9096480},
                          {2, 513632, 22152936},
                          {3, 501920, 63544356},
                          {4, 466848, 35986924}};
  for (const Section& w : want) EXPECT_EQ(s[w.iteration], w);
  EXPECT_EQ(s.back(), (Section{9999, 323680, 46362300}));

  std::uint64_t max_end = 0;
  int small = 0;
  for (const Section& x : s) {
    EXPECT_NE(x.size, 0u) << "iteration " << x.iteration;
    // The comparison adds 1 when true.
    small += x.size <= 1024;
    max_end = std::max(max_end, x.end());
  }
  EXPECT_EQ(small, 25);
  EXPECT_EQ(max_end, 67'478'024u);
}

TEST(Sections, ParallelDigestsEqualSingle) {
  const auto& all = test_sections();
  // A few sections from across the disc, out of order, one repeated.
  const std::vector<Section> pick = {all[3], all[0], all[9999], all[17], all[0]};
  const std::vector<Digest> got = section_digests(pick, 3);
  // Results follow input order, and the repeated section gets its own entry.
  ASSERT_EQ(got.size(), pick.size());
  for (std::size_t k = 0; k < pick.size(); ++k)
    EXPECT_EQ(got[k], section_digest(pick[k].offset, pick[k].size))
        << "iteration " << pick[k].iteration;
  EXPECT_EQ(to_hex(got[1]), "b8a95499f3f09d6b19ade058b64c5db0");
  EXPECT_TRUE(section_digests({}).empty());
}

}  // namespace
}  // namespace tarn::reference
