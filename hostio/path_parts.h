// The folder and the last part of a path, as the output helpers name a file
// yet to be made ("a/b" -> "a" and "b"; "b" -> "." and "b"; "/b" -> "/").
#pragma once

#include <string>

namespace tarn::hostio {

inline std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

inline std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarn::hostio
