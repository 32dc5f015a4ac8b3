// Throughput of md5_append against OpenSSL's MD5, both fed the same 512 KiB
// buffer in 1024-byte pieces, as the test feeds its sections.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lib/md5.h"

namespace {

// Each benchmark iteration computes one complete digest of a shared buffer, from initialisation
// through the appends to the final 16 bytes, so the two bytes-per-second figures compare directly.
constexpr size_t kBufferSize = size_t{512} * 1024;
constexpr size_t kChunk = 1024;

// Filled on the first call from a fixed seed, so both benchmarks digest identical bytes; each
// calls it before its timed loop, which keeps the filling out of the measurement.
const std::vector<u8>& buffer() {
  static const std::vector<u8> data = [] {
    std::vector<u8> out(kBufferSize);
    std::mt19937 gen(1);
    for (u8& b : out) b = static_cast<u8>(gen());
    return out;
  }();
  return data;
}

void BM_md5_append(benchmark::State& state) {
  const u8* data = buffer().data();
  u8 digest[16];
  for (auto _ : state) {
    md5_context ctx;
    md5_init(&ctx);
    // 524,288 / 1024 gives 512 appends; the buffer size must stay a multiple of kChunk, or the
    // last append would read past the end.
    for (size_t off = 0; off < kBufferSize; off += kChunk)
      md5_append(&ctx, data + off, static_cast<s32>(kChunk));
    md5_finish(&ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferSize));
}
BENCHMARK(BM_md5_append);

void BM_openssl_md5(benchmark::State& state) {
  const u8* data = buffer().data();
  u8 digest[16];
  // Allocated once outside the timed loop; EVP_DigestInit_ex restarts it for each digest.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md5 = EVP_md5();
  for (auto _ : state) {
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, md5, nullptr);
    for (size_t off = 0; off < kBufferSize; off += kChunk)
      EVP_DigestUpdate(ctx, data + off, kChunk);
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferSize));
}
BENCHMARK(BM_openssl_md5);

}  // namespace

BENCHMARK_MAIN();
