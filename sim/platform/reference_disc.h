// The reference disc: the image the test disc is mastered with, generated in
// memory from the shared reference stream. The image is built once per
// process and shared read-only by every platform that serves it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn::platform {

// The image of the mastered disc size, generated on first use.
std::shared_ptr<const std::vector<uint8_t>> reference_disc();

}  // namespace tarn::platform
