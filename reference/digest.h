// MD5 digests as the host side handles them: a 16-byte value, its 32-digit
// lowercase hexadecimal form (as the test's log prints it), and a thin wrapper
// over the project's own MD5 module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/md5.h"

namespace tarn::reference {

using Digest = std::array<std::uint8_t, 16>;

// MD5 over data handed over in pieces of any size.
class Md5 {
 public:
  Md5() { md5_init(&ctx_); }
  void update(std::span<const std::uint8_t> data);
  Digest finish();

 private:
  md5_context ctx_;
};

Digest md5_of(std::span<const std::uint8_t> data);

// 32 lowercase hexadecimal digits, byte 0 first.
std::string to_hex(const Digest& digest);

// The inverse of to_hex: exactly 32 lowercase hexadecimal digits.
std::optional<Digest> parse_hex_digest(std::string_view text);

}  // namespace tarn::reference
