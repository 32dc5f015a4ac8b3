// Opens the disc image: the shared reference disc or a read-only mapping.
#include "sim/platform/disc_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/platform/exit_status.h"
#include "sim/platform/reference_disc.h"

namespace tarn::platform {

DiscImage DiscImage::reference() {
  DiscImage image;
  auto bytes = reference_disc();
  image.data_ = bytes->data();
  image.size_ = bytes->size();
  image.owner_ = std::move(bytes);
  image.present_ = true;
  image.description_ = "reference";
  return image;
}

DiscImage DiscImage::none() {
  DiscImage image;
  image.description_ = "none";
  return image;
}

bool DiscImage::open_file(const std::string& path, DiscImage* image, int* status,
                          std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *status = kExitNoInput;
    *error = "--disc '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *status = kExitNoInput;
    *error = "--disc '" + path + "': not a regular file";
    ::close(fd);
    return false;
  }
  DiscImage result;
  result.present_ = true;
  result.description_ = path;
  result.size_ = static_cast<uint64_t>(st.st_size);
  if (result.size_ > 0) {
    void* map = ::mmap(nullptr, result.size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      *status = kExitIoErr;
      *error = "--disc '" + path + "': cannot map: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    const uint64_t length = result.size_;
    result.owner_ = std::shared_ptr<const void>(
        map, [length](const void* p) { ::munmap(const_cast<void*>(p), length); });
    result.data_ = static_cast<const uint8_t*>(map);
  }
  ::close(fd);
  *image = std::move(result);
  return true;
}

}  // namespace tarn::platform
