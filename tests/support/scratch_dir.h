// A scratch folder for one test: made with mkdtemp in the temporary folder
// (TEST_TMPDIR, else TMPDIR, else /tmp, the order GoogleTest's TempDir()
// uses; CTest points both into the build tree) and removed with everything in
// it when the object goes. Tests name their files inside it, never fixed
// names in a shared folder: other users and other suites on the machine use
// the same temporary folder at the same time.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarn::test {

inline std::string temp_root() {
  for (const char* var : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return "/tmp";
}

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "dorn") {
    std::string templ = temp_root() + "/" + std::string(prefix) + ".XXXXXX";
    if (!::mkdtemp(templ.data())) {
      throw std::runtime_error("cannot make a scratch folder from " + templ);
    }
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A file or folder name inside the scratch folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::filesystem::path operator/(std::string_view name) const { return file(name); }
  // The names in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// One scratch folder for the whole test process, removed at its exit: for
// helpers that hand out paths without a test object to own them.
inline const ScratchDir& process_scratch() {
  static const ScratchDir dir("dorn-test");
  return dir;
}

}  // namespace tarn::test
