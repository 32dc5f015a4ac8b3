// Digest helpers over the project's MD5 module.
#include "reference/digest.h"

#include <algorithm>

#include "common/hex.h"

namespace tarn::reference {

void Md5::update(std::span<const std::uint8_t> data) {
  // md5_append takes a signed 32-bit length: hand over large inputs in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  // An empty span makes no md5_append call; 2.5 GiB goes in as slices of 1, 1 and 0.5 GiB.
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kSlice);
    md5_append(&ctx_, data.data(), static_cast<s32>(n));
    data = data.subspan(n);
  }
}

Digest Md5::finish() {
  Digest out;
  md5_finish(&ctx_, out.data());
  return out;
}

Digest md5_of(std::span<const std::uint8_t> data) {
  Md5 md5;
  md5.update(data);
  return md5.finish();
}

std::string to_hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(32, '0');
  // The high nibble comes first, so byte 0xA3 at index 1 puts 'a' at out[2] and '3' at out[3].
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return out;
}

std::optional<Digest> parse_hex_digest(std::string_view text) {
  // This check keeps index 2 * i + 1, at most 31, inside the text; it also rejects the short piece
  // that match() in log.cpp passes when a line ends early.
  if (text.size() != 32) return std::nullopt;
  Digest out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = lower_hex_digit(text[2 * i]);
    const int lo = lower_hex_digit(text[2 * i + 1]);
    // A negative result marks a character that is no digit, and must not reach the shift below.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace tarn::reference
