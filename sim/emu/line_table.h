// The image's DWARF line table, read with elfutils' libdw: for every address
// of code with line information, the source file and line it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarn::emu {

class LineTable {
 public:
  struct Range {
    uint32_t lo = 0, hi = 0;  // [lo, hi)
    uint32_t file = 0;        // index into files()
    uint32_t line = 0;
  };

  // A file without debug information gives an empty table; one that cannot
  // be read fails (66).
  static Result<LineTable> read(const std::string& image_path);

  const std::vector<std::string>& files() const { return files_; }
  const std::vector<Range>& ranges() const { return ranges_; }  // by address
  // The range holding addr, or null.
  const Range* find(uint32_t addr) const;

 private:
  std::vector<std::string> files_;
  std::vector<Range> ranges_;
};

}  // namespace tarn::emu
