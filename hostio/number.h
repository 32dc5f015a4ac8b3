// The one number syntax of every command line and input file: decimal
// ("0" or digits without a leading zero, so nothing reads as octal) or 0x
// hexadecimal (0X too, as C and fio read it; digits in either case), with
// no sign, no spaces and no other characters, and no value above the
// caller's limit. Negative values, where a field allows them, are
// "-" followed by such a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarn::hostio {

enum class NumberError { kSyntax, kTooLarge };

template <class T>
using NumberResult = Expected<T, NumberError>;

// Parses text as an unsigned number no greater than max.
NumberResult<uint64_t> parse_number(std::string_view text, uint64_t max = UINT64_MAX);

// Parses text as a number from min to max, negative ones with a leading "-"
// ("-0" is refused: it is not a different number and suggests a mistake).
NumberResult<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max);

// Why text was refused, for a message: "'12x' is not a number (decimal or 0x
// hexadecimal)" or "99999999999999999999 is too large (at most 4294967295)".
// The text is shown bounded and escaped.
std::string number_problem(std::string_view text, NumberError error, uint64_t max);

// Seconds as decimal digits with an optional fraction ("2", "0.5"), the
// whole part without a leading zero as above; nan, inf, exponents and signs
// are refused (kSyntax).
NumberResult<double> parse_seconds(std::string_view text);

}  // namespace tarn::hostio
