/* Digest of a section of the reference stream, the content of the test disc:
   the draws of a zero-seeded generator, each stored most significant byte
   first. Every digest regenerates the stream from its start, skips to the
   section and digests it in chunks of at most 1024 bytes. */
#include "app/debug.h"
#include "app/stress_read_dorn.h"
#include "kernel/syscall.h"
#include "lib/md5.h"

namespace {

// A draw as the disc holds it: most significant byte at the lowest address.
inline u32 discOrder(u32 value) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return value;
#else
  return __builtin_bswap32(value);
#endif
}

}  // namespace

extern "C" {

// Discards n draws. Kept out of line, like fillBufWithRandom, so that an
// instruction profile of the image tells the skip from the generator.
__attribute__((noinline)) static void skipRandom(isaac_context* ctx, u32 n) { isaac_skip(ctx, n); }

__attribute__((noinline)) void fillBufWithRandom(isaac_context* ctx, u32* dest, u32 numBytes) {
  if (numBytes & 3) {
    printf("(fillBufWithRandom) Error: numBytes is not a multiple of 4\n");
    TARN_DestroyThread(0, 0);
    return;
  }
  // The draws one at a time, as isaac_next hands them out (from results[255]
  // down), taken straight from the results of each run: a pointer walks down
  // the batch, and the count of results left is stored once per stretch.
  u32 count = numBytes / 4;
  while (count != 0) {
    u32 left = ctx->results_left;
    if (left == 0) {
      isaac(ctx);
      left = 256;
    }
    const u32 take = count < left ? count : left;
    const u32* src = ctx->results + left;
    ctx->results_left = left - take;
    count -= take;
    // Four draws a pass: the loop's own cost spread over four words.
    u32 k = take;
    for (; k >= 4; k -= 4, dest += 4) {
      src -= 4;
      dest[0] = discOrder(src[3]);
      dest[1] = discOrder(src[2]);
      dest[2] = discOrder(src[1]);
      dest[3] = discOrder(src[0]);
    }
    for (; k != 0; --k) *dest++ = discOrder(*--src);
  }
}

void MD5_sum_rand_sequence(u32 sectionOffset, u32 sectionSize, u8* digestOut) {
  md5_context md5;
  isaac_context rng;
  u32 chunkBuf[DVD_CHUNK_BYTES / 4];

  md5_init(&md5);
  for (u32 i = 0; i < 256; i++) rng.results[i] = 0;
  randinit(&rng, 1);

  printf("Running RNG forward.\n");
  skipRandom(&rng, sectionOffset / 4);

  printf("Generating random sequence\n");
  u32 remaining = sectionSize;
  while (remaining != 0) {
    u32 chunk = remaining > DVD_CHUNK_BYTES ? DVD_CHUNK_BYTES : remaining;
    fillBufWithRandom(&rng, chunkBuf, chunk);
    remaining -= chunk;
    md5_append(&md5, (const u8*)chunkBuf, (s32)chunk);
  }
  md5_finish(&md5, digestOut);
}

}  // extern "C"
