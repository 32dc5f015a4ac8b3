// See number.h.
#include "hostio/number.h"

#include <fmt/format.h>

#include <charconv>

#include "hostio/message.h"

namespace tarn::hostio {

// Parses numbers strictly, telling malformed text apart from a value out of range. parse_number
// does the digit work for whole numbers; parse_signed strips the sign and passes it a limit on the
// magnitude. parse_seconds checks the syntax itself and leaves the conversion to the library.
// number_problem turns the kind of error into a message.
NumberResult<uint64_t> parse_number(std::string_view text, uint64_t max) {
  const auto syntax = Unexpected(NumberError::kSyntax);
  unsigned base = 10;
  // A bare "0x" is too short for this branch and is refused below for its leading zero.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    return syntax;  // a leading zero would read as octal elsewhere
  }
  if (text.empty()) return syntax;
  uint64_t value = 0;
  bool too_large = false;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return syntax;
    // Keep scanning after an overflow: a bad character later makes it a
    // syntax error, whatever the digits before it.
    if (too_large || value > (max - d) / base) {
      too_large = true;
      continue;
    }
    value = value * base + d;
  }
  if (too_large) return Unexpected(NumberError::kTooLarge);
  return value;
}

NumberResult<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // The magnitude is computed in unsigned arithmetic because INT64_MIN has no positive int64_t
  // counterpart. A min of -128 gives a limit of 128.
  const uint64_t limit = negative ? (min < 0 ? uint64_t{0} - static_cast<uint64_t>(min) : 0)
                                  : (max < 0 ? 0 : static_cast<uint64_t>(max));
  const NumberResult<uint64_t> n = parse_number(text, limit);
  if (!n) return Unexpected(n.error());
  // "-0" is out of range where no negative value is allowed, and a syntax error elsewhere.
  if (negative && *n == 0)
    return Unexpected(limit == 0 ? NumberError::kTooLarge : NumberError::kSyntax);
  const int64_t value =
      negative ? static_cast<int64_t>(uint64_t{0} - *n) : static_cast<int64_t>(*n);
  // Still needed for a min above zero: with a range of 5 to 10, "3" passes the limit of 10 and is
  // refused here, also as kTooLarge.
  if (value < min || value > max) return Unexpected(NumberError::kTooLarge);
  return value;
}

std::string number_problem(std::string_view text, NumberError error, uint64_t max) {
  if (error == NumberError::kTooLarge)
    return fmt::format("{} is out of range (at most {})", excerpt(text), max);
  return fmt::format("'{}' is not a number (decimal or 0x hexadecimal, no sign)", excerpt(text));
}

NumberResult<double> parse_seconds(std::string_view text) {
  const auto syntax = Unexpected(NumberError::kSyntax);
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Both sides of a dot need a digit, so ".5" and "5." are refused. This also stops "nan" and
  // "1e5", which from_chars would accept.
  if (!digits(whole) || (dot != std::string_view::npos && !digits(fraction))) return syntax;
  if (whole.size() > 1 && whole[0] == '0') return syntax;  // as for whole numbers: no octal look
  if (whole.size() > 12) return syntax;                    // more than 30,000 years
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return syntax;
  return v;
}

}  // namespace tarn::hostio
