// See number.h.
#include "hostio/number.h"

#include <fmt/format.h>

#include <charconv>

#include "hostio/message.h"

namespace tarn::hostio {

Number parse_number(std::string_view text, uint64_t max) {
  Number n;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    n.error = NumberError::kSyntax;  // a leading zero would read as octal elsewhere
    return n;
  }
  if (text.empty()) {
    n.error = NumberError::kSyntax;
    return n;
  }
  bool too_large = false;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else {
      n.error = NumberError::kSyntax;
      return n;
    }
    // Keep scanning after an overflow: a bad character later makes it a
    // syntax error, whatever the digits before it.
    if (too_large || n.value > (max - d) / base) {
      too_large = true;
      continue;
    }
    n.value = n.value * base + d;
  }
  if (too_large) {
    n.value = 0;
    n.error = NumberError::kTooLarge;
  }
  return n;
}

SignedNumber parse_signed(std::string_view text, int64_t min, int64_t max) {
  SignedNumber r;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const uint64_t limit = negative ? (min < 0 ? uint64_t{0} - static_cast<uint64_t>(min) : 0)
                                  : (max < 0 ? 0 : static_cast<uint64_t>(max));
  const Number n = parse_number(text, limit);
  if (!n) {
    r.error = n.error;
    return r;
  }
  if (negative && n.value == 0) {
    r.error = limit == 0 ? NumberError::kTooLarge : NumberError::kSyntax;
    return r;
  }
  r.value = negative ? static_cast<int64_t>(uint64_t{0} - n.value) : static_cast<int64_t>(n.value);
  if (r.value < min || r.value > max) {
    r.value = 0;
    r.error = NumberError::kTooLarge;
  }
  return r;
}

std::string number_problem(std::string_view text, NumberError error, uint64_t max) {
  if (error == NumberError::kTooLarge)
    return fmt::format("{} is out of range (at most {})", excerpt(text), max);
  return fmt::format("'{}' is not a number (decimal or 0x hexadecimal, no sign)", excerpt(text));
}

bool parse_seconds(std::string_view text, double* seconds) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(whole) || (dot != std::string_view::npos && !digits(fraction))) return false;
  if (whole.size() > 12) return false;  // more than 30,000 years
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *seconds = v;
  return true;
}

}  // namespace tarn::hostio
