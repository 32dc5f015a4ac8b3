// Hexadecimal digits. The device prints lowercase only, so the log and digest
// parsers read digits with lower_hex_digit and take no other case for the
// test's own output; the debugger's remote protocol allows either case and
// reads through hex_digit and parse_hex. Header-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn {

// The value of c as a lowercase hexadecimal digit (0-15), or -1.
constexpr int lower_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of c as a hexadecimal digit of either case (0-15), or -1.
constexpr int hex_digit(char c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return lower_hex_digit(c);
}

// s as an unsigned number of 1-16 hexadecimal digits of either case, with no
// sign or prefix; nullopt otherwise.
constexpr std::optional<uint64_t> parse_hex(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace tarn
