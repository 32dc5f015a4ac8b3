// The reference disc image, from the host's reference module.
#include "sim/platform/reference_disc.h"

#include <mutex>

#include "reference/stream.h"

namespace tarn::platform {

std::shared_ptr<const std::vector<uint8_t>> reference_disc() {
  static std::once_flag once;
  static std::shared_ptr<const std::vector<uint8_t>> image;
  std::call_once(once, [] {
    image = std::make_shared<const std::vector<uint8_t>>(reference::make_reference_image());
  });
  return image;
}

}  // namespace tarn::platform
