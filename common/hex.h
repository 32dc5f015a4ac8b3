// Hexadecimal digits as the device prints them: lowercase only, so a log or
// digest in another case is not taken for the test's own output. Header-only;
// the log parser and the digest parser read every digit through here.
#pragma once

namespace tarn {

// The value of c as a lowercase hexadecimal digit (0-15), or -1.
constexpr int lower_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace tarn
