// See shipped_image.h. The paths come from the build: DORN_IMAGE_FROM_BIN is
// the image relative to the installed bin folder, DORN_BUILD_BIN_DIR the
// folder the executable is built in and DORN_BUILT_IMAGE the image built
// beside it (absent in a build without the device half).
#include "sim/emu/shipped_image.h"

#include <filesystem>
#include <system_error>

namespace tarn::emu {

Result<std::string> shipped_image() {
  namespace fs = std::filesystem;
  const auto found = [](const std::string& path) -> Result<std::string> {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    return fail(kExitNoInput, "no shipped image at " + path);
  };
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) {
    return fail(kExitNoInput, "no shipped image at (the executable's own path is unknown)");
  }
  const fs::path dir = exe.parent_path();
#ifdef DORN_BUILT_IMAGE
  if (fs::equivalent(dir, DORN_BUILD_BIN_DIR, ec)) return found(DORN_BUILT_IMAGE);
#endif
  return found((dir / DORN_IMAGE_FROM_BIN).lexically_normal().string());
}

}  // namespace tarn::emu
