// See line_table.h. Each row of a line sequence covers the addresses up to
// the next row; the row that ends a sequence covers nothing.
#include "sim/emu/line_table.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/exit_status.h"

namespace tarn::emu {

// Flattens the DWARF line rows of an image into half-open address ranges and looks addresses up in
// them by binary search. read() walks the compile units, makes a range from each usable pair of
// neighbouring rows and sorts the result by start address, the order find() depends on. A range
// names its file by index into files_, where each path is stored once.
Result<LineTable> LineTable::read(const std::string& image_path) {
  const int fd = ::open(image_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return fail(kExitNoInput, "'" + image_path + "': " + std::strerror(errno));
  }
  LineTable table;
  Dwarf* dw = dwarf_begin(fd, DWARF_C_READ);
  if (!dw) {  // no debug information
    ::close(fd);
    return table;
  }
  std::map<std::string, uint32_t> file_index;
  Dwarf_Off offset = 0, next = 0;
  size_t header = 0;
  while (dwarf_nextcu(dw, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (dwarf_offdie(dw, offset + header, &cu) && dwarf_getsrclines(&cu, &lines, &count) == 0) {
      // The last row has no successor to bound it. Written as i + 1 < count, the test also holds
      // for a count of 0, where count - 1 would wrap.
      for (size_t i = 0; i + 1 < count; ++i) {
        Dwarf_Line* row = dwarf_onesrcline(lines, i);
        Dwarf_Line* after = dwarf_onesrcline(lines, i + 1);
        Dwarf_Addr lo = 0, hi = 0;
        int line = 0;
        bool end = false;
        const char* file = dwarf_linesrc(row, nullptr, nullptr);
        if (dwarf_lineendsequence(row, &end) != 0 || end || !file) continue;
        if (dwarf_lineaddr(row, &lo) != 0 || dwarf_lineaddr(after, &hi) != 0) continue;
        // Rows at 0x100, 0x100 and 0x108 give one range, [0x100, 0x108), from the second row; the
        // first would be empty.
        if (dwarf_lineno(row, &line) != 0 || line <= 0 || hi <= lo) continue;
        auto [it, added] = file_index.try_emplace(file, static_cast<uint32_t>(table.files_.size()));
        if (added) table.files_.emplace_back(file);
        table.ranges_.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), it->second,
                                 static_cast<uint32_t>(line)});
      }
    }
    offset = next;
  }
  dwarf_end(dw);
  ::close(fd);
  std::sort(table.ranges_.begin(), table.ranges_.end(),
            [](const Range& a, const Range& b) { return a.lo < b.lo; });
  return table;
}

const LineTable::Range* LineTable::find(uint32_t addr) const {
  // Finds the first range starting after addr, so the candidate is the one before it; the check
  // against hi then rejects an address in a gap between ranges.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                             [](uint32_t a, const Range& r) { return a < r.lo; });
  if (it == ranges_.begin()) return nullptr;
  --it;
  return addr < it->hi ? &*it : nullptr;
}

}  // namespace tarn::emu
