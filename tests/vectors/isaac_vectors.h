/* Known output of the ISAAC generator and of the reference stream built from
   it. Plain constant tables, so both the host unit tests and the device test
   images (freestanding, no standard library) can include them. "Zero-seeded"
   is randinit(ctx, 1) over an all-zero results array, as the test seeds it. */
#ifndef TESTS_VECTORS_ISAAC_VECTORS_H
#define TESTS_VECTORS_ISAAC_VECTORS_H

#include "libc/rt_stdint.h"

namespace tarn::vectors {

struct IsaacDraw {
  u32 draw;  // 1-based position in the sequence of isaac_next results
  u32 value;
};

// Draws of the zero-seeded generator: the first eight, then the last of the
// first batch and the first three of the next run.
constexpr IsaacDraw kIsaacZeroSeedDraws[] = {
    {1, 0x182600f3},   {2, 0x300b4a8d},   {3, 0x301b6622},   {4, 0xb08acd21},
    {5, 0x296fd679},   {6, 0x995206e9},   {7, 0xb3ffa8b5},   {8, 0x0fc99c24},
    {256, 0xe76dd339}, {257, 0x7a68710f}, {258, 0x6554abda}, {259, 0x90c10757},
};
constexpr u32 kIsaacZeroSeedDrawCount = sizeof kIsaacZeroSeedDraws / sizeof kIsaacZeroSeedDraws[0];

// results[0..3] after one more isaac() run on the zero-seeded generator: the
// published output of the algorithm.
constexpr u32 kIsaacPublished[4] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f};

// The first draws after randinit(ctx, 0), whatever results held.
constexpr u32 kIsaacUnseeded[4] = {0x71d71fd2, 0xb54adae7, 0xd4788559, 0xc36129fa};

// MD5 digests of reference-stream sections: the stream's bytes [offset,
// offset + size), every word most significant byte first. Offsets are rounded
// down to a word, as the test reads them.
struct SectionDigestVector {
  u32 offset, size;
  const char* digest;
};

constexpr SectionDigestVector kSectionDigests[] = {
    {0, 0, "d41d8cd98f00b204e9800998ecf8427e"},
    {0, 32, "c6eadeda8f77e3ed668a9bec742e5d5c"},
    {4, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
    {5, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
    {7, 1024, "9e5ecfb0cdd039e81fb0ceb2b07bb635"},
    {4096, 2080, "7bb92663189a7d7f1f57855ac2a9c236"},
    // Skips and generated stretches that end on or cross the edge of a batch
    // of 256 draws (1024 stream bytes); digests from the host's reference
    // stream (refdisc digest OFFSET SIZE).
    {1020, 32, "e6bf13b20c4f22d0b9b8469270bc2b79"},       // skip 255
    {1024, 64, "959e78e703bbf6ced87b3c9af247eb6c"},       // skip one batch
    {1028, 1056, "8020b7e5de092152d4d9347814d7271e"},     // skip 257
    {2044, 4096, "3e019e63ee1675da37d72fe36ba96f64"},     // skip 511, five batch edges
    {400, 2080, "1cf973216db8ecd03b80cf353b543371"},      // chunks across batch edges
    {0, 3072, "d92a7f6a6b1c68af6e3c4f16d77550e2"},        // chunks that are batches
    {1048572, 1024, "9aed0954b0909f3baf4603e32803f252"},  // skip 262,143
};
constexpr u32 kSectionDigestCount = sizeof kSectionDigests / sizeof kSectionDigests[0];

}  // namespace tarn::vectors

#endif
