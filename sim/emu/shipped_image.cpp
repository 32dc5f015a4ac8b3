// See shipped_image.h. The paths come from the build: DORN_IMAGE_FROM_BIN is
// the image relative to the installed bin folder (the build tree has a link
// at the same place beside its executable), DORN_INSTALLED_IMAGES the
// absolute places an installation puts it, tried when /proc is absent.
#include "sim/emu/shipped_image.h"

#include <filesystem>
#include <system_error>

namespace tarn::emu {

Result<std::string> shipped_image() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) {
    const std::string path = (exe.parent_path() / DORN_IMAGE_FROM_BIN).lexically_normal().string();
    if (fs::exists(path, ec)) return path;
    return fail(kExitNoInput, "no shipped image at " + path);
  }
  // No /proc (a bare chroot, a container without it): the install prefix.
  std::string tried;
  for (const char* path : {DORN_INSTALLED_IMAGES}) {
    if (fs::exists(path, ec)) return std::string(path);
    tried += tried.empty() ? path : std::string(" or ") + path;
  }
  return fail(kExitNoInput, "no shipped image at " + tried);
}

}  // namespace tarn::emu
