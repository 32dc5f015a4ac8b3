// The reference stream: the content of the test disc.
//
// The stream is the output of an ISAAC generator (lib/rand.h) started from an
// all-zero seed, each 32-bit draw stored most significant byte first, from
// disc byte 0 onward. It is unbounded; the mastered image holds its first
// kDiscImageSize bytes, of which the test can read the first kBytesNeeded.
//
// StreamGenerator produces the bytes from any offset. It works a batch of 256
// draws at a time: the batch left by randinit is the first, each isaac() run
// yields the next, and a batch is handed out from results[255] down to
// results[0] (the order isaac_next takes them). ISAAC cannot jump ahead, so
// reaching offset o costs floor(o / 1024) generator runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/rand.h"

namespace tarn::reference {

// Size of the mastered disc image.
inline constexpr std::uint64_t kDiscImageSize = 67'633'152;
// Bytes the test can read: the largest offset (0x3FFFFFC) plus the largest
// section (0x7FFE0).
inline constexpr std::uint64_t kBytesNeeded = 67'633'116;

class StreamGenerator {
 public:
  // Positioned at stream byte `offset` (any value, not only multiples of 4).
  explicit StreamGenerator(std::uint64_t offset = 0);

  // The next out.size() bytes of the stream.
  void generate(std::span<std::uint8_t> out);

  std::uint64_t position() const { return position_; }

 private:
  static constexpr std::size_t kBatchBytes = 1024;

  // Writes the current batch as bytes and moves the generator to the next.
  void emit_batch(std::uint8_t* out);

  isaac_context ctx_;
  std::uint8_t batch_[kBatchBytes];
  std::size_t batch_pos_ = kBatchBytes;  // bytes of batch_ already handed out
  std::uint64_t position_;
};

// Stream bytes [offset, offset + out.size()) into out.
void generate_stream(std::uint64_t offset, std::span<std::uint8_t> out);

// The first `size` bytes of the stream: the disc image by default.
std::vector<std::uint8_t> make_reference_image(std::size_t size = kDiscImageSize);

}  // namespace tarn::reference
