// See shipped_image.h. The paths come from the build: DORN_IMAGE_FROM_BIN is
// the image relative to the installed bin folder, DORN_BUILD_BIN_DIR the
// folder the executable is built in and DORN_BUILT_IMAGE the image built
// beside it (absent in a build without the device half).
#include "sim/emu/shipped_image.h"

#include <filesystem>
#include <system_error>

namespace tarn::emu {

std::string shipped_image(std::string* looked_at) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) {
    *looked_at = "(the executable's own path is unknown)";
    return {};
  }
  const fs::path dir = exe.parent_path();
#ifdef DORN_BUILT_IMAGE
  if (fs::equivalent(dir, DORN_BUILD_BIN_DIR, ec)) {
    *looked_at = DORN_BUILT_IMAGE;
    return fs::exists(DORN_BUILT_IMAGE, ec) ? DORN_BUILT_IMAGE : std::string();
  }
#endif
  const fs::path installed = (dir / DORN_IMAGE_FROM_BIN).lexically_normal();
  *looked_at = installed.string();
  return fs::exists(installed, ec) ? installed.string() : std::string();
}

}  // namespace tarn::emu
