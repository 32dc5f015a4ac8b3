// The reference disc image, from the host's reference module.
//
// The reference module computes the stream with the device's own generator,
// built for the host as part of the renamed device runtime. That runtime's
// printf refers to the console entry __sys_write0, which only the host build
// of the program defines; every other executable linking the model (the
// emulator, tests) gets the weak do-nothing definition below, which the host
// build's own definition overrides.
#include "sim/platform/reference_disc.h"

#include <mutex>

#include "libc/stdio/vio.h"
#include "reference/stream.h"

extern "C" __attribute__((weak)) u32 __sys_write0(uintptr_t) { return 0; }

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
