// The reference disc: the image the test disc is mastered with, generated in
// memory. It is the generator stream from an all-zero seed, each 32-bit value
// stored most significant byte first. The image is built once per process and
// shared read-only by every platform that serves it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarn::platform {

// Size of the image served by default: 16,908,288 values, 66,048 runs of 256.
inline constexpr uint64_t kReferenceDiscSize = 67'633'152;

// Fills out with the first out.size() bytes of the stream (a multiple of 4).
void generate_reference_stream(std::span<uint8_t> out);

// The image of kReferenceDiscSize bytes, generated on first use.
std::shared_ptr<const std::vector<uint8_t>> reference_disc();

}  // namespace tarn::platform
