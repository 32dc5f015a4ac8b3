// Batch-wise generation of the reference stream (see stream.h).
#include "reference/stream.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace tarn::reference {

StreamGenerator::StreamGenerator(std::uint64_t offset) : position_(offset) {
  std::memset(ctx_.results, 0, sizeof ctx_.results);
  randinit(&ctx_, 1);
  // Whole batches to skip, then the bytes into the batch that holds `offset`.
  // Only the last run's results are read: the runs before it write none.
  if (const std::uint64_t skipped = offset / kBatchBytes; skipped != 0) {
    for (std::uint64_t n = skipped - 1; n > 0;) {
      const u32 runs = static_cast<u32>(std::min<std::uint64_t>(n, UINT32_MAX));
      isaac_advance(&ctx_, runs);
      n -= runs;
    }
    isaac(&ctx_);
  }
  const std::size_t into = offset % kBatchBytes;
  if (into != 0) {
    emit_batch(batch_);
    batch_pos_ = into;
  }
}

void StreamGenerator::emit_batch(std::uint8_t* out) {
  for (std::size_t j = 0; j < 256; ++j) {
    store_be32(out + 4 * j, ctx_.results[255 - j]);
  }
  isaac(&ctx_);
}

void StreamGenerator::generate(std::span<std::uint8_t> out) {
  std::uint8_t* p = out.data();
  std::size_t left = out.size();
  position_ += left;
  // Rest of a partly used batch.
  if (batch_pos_ < kBatchBytes && left > 0) {
    const std::size_t n = std::min(left, kBatchBytes - batch_pos_);
    std::memcpy(p, batch_ + batch_pos_, n);
    batch_pos_ += n;
    p += n;
    left -= n;
  }
  // Whole batches straight into the caller's buffer.
  for (; left >= kBatchBytes; left -= kBatchBytes, p += kBatchBytes) emit_batch(p);
  // The start of one more batch.
  if (left > 0) {
    emit_batch(batch_);
    std::memcpy(p, batch_, left);
    batch_pos_ = left;
  }
}

void generate_stream(std::uint64_t offset, std::span<std::uint8_t> out) {
  StreamGenerator(offset).generate(out);
}

std::vector<std::uint8_t> make_reference_image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  generate_stream(0, image);
  return image;
}

}  // namespace tarn::reference
