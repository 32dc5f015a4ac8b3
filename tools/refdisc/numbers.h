// Numbers on the command line: decimal or 0x hexadecimal, nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn::refdisc {

// The value of `text` if it is a decimal or 0x/0X hexadecimal number no
// greater than `max`.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max = UINT64_MAX);

}  // namespace tarn::refdisc
