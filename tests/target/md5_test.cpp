/* MD5 on the big-endian core: the RFC 1321 suite, the padding boundaries
   around one block, and the same message fed in different cuts and from
   addresses that are not word-aligned. */
#include "lib/md5.h"

#include "libc/rt_string.h"
#include "tests/target/check.h"
#include "tests/vectors/md5_vectors.h"

namespace {

u32 length(const char* s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}

void digest_of(const u8* data, u32 n, u8 out[16]) {
  md5_context ctx;
  md5_init(&ctx);
  md5_append(&ctx, data, static_cast<s32>(n));
  md5_finish(&ctx, out);
}

void rfc1321_suite() {
  using tarn::vectors::kMd5Rfc1321;
  for (u32 i = 0; i < tarn::vectors::kMd5Rfc1321Count; i++) {
    u8 digest[16];
    digest_of(reinterpret_cast<const u8*>(kMd5Rfc1321[i].message), length(kMd5Rfc1321[i].message),
              digest);
    CHECK_HEX_ROW(i, digest, 16, kMd5Rfc1321[i].digest);
  }
}

// Byte i is (mul * i + add) mod 256.
void fill_pattern(u8* dst, u32 n, u32 mul, u32 add) {
  for (u32 i = 0; i < n; i++) dst[i] = static_cast<u8>(i * mul + add);
}

void padding_boundaries() {
  static const struct {
    u32 n;
    const char* digest;
  } rows[] = {
      {55, "8c3eb046bcdb1f0ffe75fdbaf890cf13"}, {56, "d5e0fa3122448ddd3d843a9c5ed9e839"},
      {63, "1dd0d6ddeb881b118518c2881555f34b"}, {64, "7b412e00d38c31b0845a4f502d39d5e3"},
      {65, "ba03b626aceb7b09c86c2d544afe1dce"},
  };
  u8 msg[65];
  fill_pattern(msg, sizeof msg, 7, 1);
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    u8 digest[16];
    digest_of(msg, rows[i].n, digest);
    CHECK_HEX_ROW(i, digest, 16, rows[i].digest);
  }
}

// 1000 bytes of (131i + 17) mod 256, fed in cuts of every shape and from
// every alignment; none of it may change the digest.
void cuts_and_alignment() {
  static const char kDigest[] = "709ab688f83f5e9c3050302d0274186c";
  alignas(4) static u8 store[1000 + 4];
  static const u32 cuts[] = {1, 3, 63, 64, 65, 1000};
  for (u32 shift = 0; shift < 4; shift++) {
    u8* msg = store + shift;
    fill_pattern(msg, 1000, 131, 17);
    for (u32 c = 0; c < sizeof cuts / sizeof cuts[0]; c++) {
      md5_context ctx;
      md5_init(&ctx);
      for (u32 pos = 0; pos < 1000; pos += cuts[c]) {
        u32 n = 1000 - pos < cuts[c] ? 1000 - pos : cuts[c];
        md5_append(&ctx, msg + pos, static_cast<s32>(n));
        md5_append(&ctx, msg, 0);   // ignored
        md5_append(&ctx, msg, -5);  // ignored
      }
      u8 digest[16];
      md5_finish(&ctx, digest);
      CHECK_HEX_ROW(shift * 10 + c, digest, 16, kDigest);
    }
  }
}

}  // namespace

extern "C" int main() {
  rfc1321_suite();
  padding_boundaries();
  cuts_and_alignment();
  return check_summary();
}
