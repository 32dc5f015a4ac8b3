// See version.h; the figures come from the generated revision source.
#include "version/version.h"

namespace tarn::version {

std::string line(std::string_view tool) {
  std::string text = std::string(tool) + " " + std::string(number());
  if (!revision().empty()) text += " (" + std::string(revision()) + ")";
  return text;
}

}  // namespace tarn::version
