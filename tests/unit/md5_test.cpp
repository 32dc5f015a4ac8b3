// MD5: the RFC 1321 test suite, the padding boundaries against OpenSSL, and
// that chunking, alignment and empty appends do not change the digest.
#include "lib/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/vectors/md5_vectors.h"

namespace {

using Bytes = std::vector<u8>;

std::string hex(const u8* digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

std::string finish_hex(md5_context* ctx) {
  u8 digest[16];
  md5_finish(ctx, digest);
  return hex(digest);
}

std::string ours(const u8* data, size_t size) {
  md5_context ctx;
  md5_init(&ctx);
  md5_append(&ctx, data, static_cast<s32>(size));
  return finish_hex(&ctx);
}

std::string openssl(const u8* data, size_t size) {
  u8 digest[16];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr), 1);
  return hex(digest);
}

Bytes pseudo_random(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (u8& b : out) b = static_cast<u8>(gen());
  return out;
}

TEST(Md5, Rfc1321Suite) {
  for (const auto& c : tarn::vectors::kMd5Rfc1321) {
    EXPECT_EQ(ours(reinterpret_cast<const u8*>(c.message), std::strlen(c.message)), c.digest)
        << '"' << c.message << '"';
  }
}

TEST(Md5, PaddingBoundaries) {
  // Message length and the total length after padding and the 8 length bytes.
  struct Case {
    int length;
    u32 padded;
  };
  const Case cases[] = {{55, 64},   {56, 128},  {63, 128}, {64, 128}, {65, 128},
                        {119, 128}, {120, 192}, {0, 64},   {1, 64}};
  for (const Case& c : cases) {
    const Bytes msg = pseudo_random(static_cast<size_t>(c.length), static_cast<unsigned>(c.length));
    md5_context ctx;
    md5_init(&ctx);
    md5_append(&ctx, msg.data(), c.length);
    EXPECT_EQ(finish_hex(&ctx), openssl(msg.data(), msg.size())) << c.length << " bytes";
    EXPECT_EQ(ctx.bit_count[0], 8 * c.padded) << c.length << " bytes";
    EXPECT_EQ(ctx.bit_count[1], 0u);
  }
}

TEST(Md5, EveryShortLengthMatchesOpenssl) {
  const Bytes msg = pseudo_random(300, 7);
  for (size_t n = 0; n <= msg.size(); ++n) {
    ASSERT_EQ(ours(msg.data(), n), openssl(msg.data(), n)) << n << " bytes";
  }
}

TEST(Md5, ChunkingAndAlignmentDoNotMatter) {
  const Bytes msg = pseudo_random(5000, 1);
  const std::string want = openssl(msg.data(), msg.size());

  // Each strategy returns the size of the next chunk.
  std::mt19937 gen(99);
  struct Strategy {
    const char* name;
    std::function<size_t()> next;
  };
  const Strategy strategies[] = {
      {"whole", [] { return static_cast<size_t>(5000); }},
      {"bytes", [] { return static_cast<size_t>(1); }},
      {"1024", [] { return static_cast<size_t>(1024); }},
      {"63", [] { return static_cast<size_t>(63); }},
      {"random", [&] { return static_cast<size_t>(gen() % 200); }},
  };
  // Copies of the message at every offset into a word, to feed from unaligned
  // addresses.
  for (size_t shift = 0; shift < 4; ++shift) {
    Bytes storage(msg.size() + 8);
    u8* data = storage.data() + shift;
    std::memcpy(data, msg.data(), msg.size());
    for (const Strategy& s : strategies) {
      md5_context ctx;
      md5_init(&ctx);
      for (size_t done = 0; done < msg.size();) {
        const size_t n = std::min(s.next(), msg.size() - done);
        md5_append(&ctx, data + done, static_cast<s32>(n));
        done += n;
      }
      EXPECT_EQ(finish_hex(&ctx), want) << s.name << ", shift " << shift;
    }
  }
}

TEST(Md5, NonPositiveCountsChangeNothing) {
  const Bytes msg = pseudo_random(100, 3);
  md5_context ctx;
  // Feed 10, 54 and 36 bytes; before, between and after, empty appends with
  // counts 0 and negative (a bad pointer too: it must not be touched).
  md5_init(&ctx);
  const int chunks[] = {10, 54, 36};
  size_t done = 0;
  for (int step = 0; step <= 3; ++step) {
    for (const s32 empty : {0, -1, -64, INT32_MIN}) {
      md5_context before;
      std::memcpy(&before, &ctx, sizeof ctx);
      md5_append(&ctx, nullptr, empty);
      EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "count " << empty;
    }
    if (step < 3) {
      md5_append(&ctx, msg.data() + done, chunks[step]);
      done += static_cast<size_t>(chunks[step]);
    }
  }
  EXPECT_EQ(finish_hex(&ctx), openssl(msg.data(), msg.size()));
}

TEST(Md5, ChunkFillingPartialBlockIsTransformedAtOnce) {
  const Bytes msg = pseudo_random(64, 5);
  md5_context whole;
  md5_init(&whole);
  md5_append(&whole, msg.data(), 64);

  md5_context split;
  md5_init(&split);
  md5_append(&split, msg.data(), 10);
  md5_append(&split, msg.data() + 10, 54);
  EXPECT_EQ(std::memcmp(split.state, whole.state, sizeof whole.state), 0);
  EXPECT_EQ(split.bit_count[0], 512u);

  // Nothing waits in the block: the next bytes start a fresh block.
  const Bytes tail = pseudo_random(64, 6);
  md5_append(&split, tail.data(), 64);
  Bytes all = msg;
  all.insert(all.end(), tail.begin(), tail.end());
  EXPECT_EQ(finish_hex(&split), openssl(all.data(), all.size()));
}

TEST(Md5, BitCountCarriesIntoHighWord) {
  // A context that has seen just under 2^32 bits, a multiple of 512 so the
  // block is empty.
  md5_context ctx;
  md5_init(&ctx);
  ctx.bit_count[0] = 0xfffffe00u;
  ctx.bit_count[1] = 7;
  const Bytes msg = pseudo_random(100, 8);
  md5_append(&ctx, msg.data(), 100);
  EXPECT_EQ(ctx.bit_count[0], 0xfffffe00u + 800u);
  EXPECT_EQ(ctx.bit_count[1], 8u);

  // The length bytes of the padding carry both words, low word first.
  md5_context fresh;
  md5_init(&fresh);
  fresh.bit_count[0] = 0xfffffe00u;
  fresh.bit_count[1] = 7;
  md5_context copy = fresh;
  u8 digest[16];
  md5_finish(&fresh, digest);
  // Rebuild the same final block by hand: padding to 56 bytes, then the length.
  u8 last[64] = {0x80};
  const u8 length[8] = {0x00, 0xfe, 0xff, 0xff, 0x07, 0x00, 0x00, 0x00};
  std::memcpy(last + 56, length, 8);
  md5_append(&copy, last, 64);
  EXPECT_EQ(std::memcmp(fresh.state, copy.state, sizeof copy.state), 0);
}

}  // namespace
