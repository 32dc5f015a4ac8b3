// Parsing of command-line numbers (see numbers.h).
#include "tools/refdisc/numbers.h"

namespace tarn::refdisc {

// Folds the digits left to right into one value and gives nullopt at the first character that is
// not a digit of the base, so signs and spaces are refused.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  unsigned base = 10;
  // A bare "0x" keeps base 10 and fails on its x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (value > (max - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

}  // namespace tarn::refdisc
