// Opens the disc image: the shared reference disc or a file read into memory.
#include "sim/platform/disc_image.h"

#include <vector>

#include "hostio/input_file.h"
#include "hostio/message.h"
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

Result<DiscImage> DiscImage::open_file(hostio::InputRegistry& inputs, const std::string& path) {
  // A copy in private memory: a file that shrinks or is rewritten while the
  // run goes on cannot change what the drive serves (a shared mapping would
  // fault on the missing pages).
  auto read = hostio::read_input(inputs, path, hostio::quote_option("--disc", path), kMaxFileBytes);
  if (!read) return Unexpected(std::move(read).error());
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(*read));
  DiscImage result;
  result.present_ = true;
  result.description_ = path;
  result.size_ = bytes->size();
  result.data_ = bytes->data();
  result.owner_ = std::move(bytes);
  return result;
}

}  // namespace tarn::platform
