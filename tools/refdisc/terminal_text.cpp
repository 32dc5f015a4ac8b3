// See terminal_text.h.
#include "tools/refdisc/terminal_text.h"

#include <algorithm>

namespace tarn::refdisc {

// Looks for just the three bytes that terminal_text acts on; a line without them would come back
// from it unchanged.
bool has_terminal_control(std::string_view line) {
  return line.find_first_of("\r\b\x1b") != std::string_view::npos;
}

std::string terminal_text(std::string_view line) {
  std::string screen;
  // Stays at or below screen.size(), since both erases leave at least the text or blanks before
  // it; push_back therefore always lands at the cursor.
  std::size_t cursor = 0;
  const auto put = [&](char c) {
    if (cursor < screen.size())
      screen[cursor] = c;
    else
      screen.push_back(c);
    ++cursor;
  };
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (c == '\r') {
      // Moves without erasing, so "100%\r99%" ends as "99%%".
      cursor = 0;
    } else if (c == '\b') {
      cursor -= cursor > 0 ? 1 : 0;
    } else if (c != '\x1b') {
      put(c);
    } else if (k + 1 < line.size() && line[k + 1] == '[') {
      // CSI: parameters and intermediates, then a final byte 0x40-0x7e.
      std::size_t end = k + 2;
      while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7e)) ++end;
      // A sequence cut off by the end of the line is dropped; the text before it stays.
      if (end >= line.size()) break;
      const std::string_view params = line.substr(k + 2, end - k - 2);
      // ESC [ 2K keeps the column, hence the blanks: "abc", ESC [ 2K, "d" gives three spaces and
      // "d". Other CSI sequences change nothing.
      if (line[end] == 'K' && (params.empty() || params == "0"))
        screen.resize(std::min(screen.size(), cursor));
      else if (line[end] == 'K' && params == "2")
        screen.assign(cursor, ' ');
      k = end;
    } else if (k + 1 < line.size() && line[k + 1] == ']') {
      // OSC: to BEL or ESC backslash.
      std::size_t end = k + 2;
      while (end < line.size() && line[end] != '\a' &&
             !(line[end] == '\x1b' && end + 1 < line.size() && line[end + 1] == '\\'))
        ++end;
      // Stops on the terminator's last byte, as the loop's ++k steps past it. Without a
      // terminator, the rest of the line is dropped.
      k = end < line.size() && line[end] == '\x1b' ? end + 1 : end;
    } else {
      // ESC, any intermediates (0x20-0x2f), one final byte.
      std::size_t end = k + 1;
      while (end < line.size() && line[end] >= 0x20 && line[end] <= 0x2f) ++end;
      k = end;
    }
  }
  return screen;
}

}  // namespace tarn::refdisc
