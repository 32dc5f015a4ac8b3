// Classifier and follower of the test's console log (see log.h).
//
// One table holds what the host knows of each kind of line: its pattern, its
// name, and the categories the follower, the grammar and the checker act on
// (what error it reports, what it says of the outcome, whether the run ends
// with it, which values it can carry). A pattern is literal text with
// conversions %d (a signed decimal number, as the device's printf writes %d
// and %u), %x (lowercase hexadecimal digits), %h (a digest: 32 lowercase
// hexadecimal digits) and, at the end only, %* (anything). Patterns are
// grouped by their first character, so a line is tried against a handful of
// them at most.
#include "reference/log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"

namespace tarn::reference {
namespace {

using K = LineKind;
using E = LineError;
using V = Verdict;
using X = LineValues;
constexpr bool kEnds = true, kGoesOn = false;

// Every kind of line the test prints, in the order of LineKind: on the first
// line of a row the kind and its categories, on the second its pattern and
// its name.
// clang-format off
constexpr LineInfo kLines[] = {
    {K::kUnknown,             E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "", "unknown"},
    {K::kStartBanner,         E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Stress tests starting in 10 seconds", "start"},
    {K::kSleeping,            E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "(doSleep) Sleeping for %d seconds.", "sleeping"},
    {K::kDoneSleeping,        E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "(doSleep) Done sleeping.", "done-sleeping"},
    {K::kTimerError,          E::kOwn,          V::kNone,   kGoesOn, X::kNegative,
     "(doSleep) Error: can't create timer (%d)", "timer-error"},
    {K::kReplyQueueError,     E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "Can't create reply queue - exit", "reply-queue-error"},
    {K::kSleepQueueError,     E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "Can't create sleep queue - exit", "sleep-queue-error"},
    {K::kAhbEnable,           E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "*** Enabling AHB IO MEM ***", "ahb-enable"},
    {K::kOpenSucceeded,       E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "(DVDLowInit) TARN_Open succeeded", "open-succeeded"},
    {K::kOpenNoPath,          E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "() Error: pathname does not exist", "open-no-path"},
    {K::kOpenLimit,           E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "(main) Error: connection limit has been reached", "open-limit"},
    {K::kOpenPermission,      E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "(main) Error: calling thread lacks permission", "open-permission"},
    {K::kOpenFailed,          E::kOwn,          V::kFailed, kEnds,   X::kOtherOpenError,
     "(main) Error: TARN_Open failed (%d)", "open-failed"},
    {K::kCommandTimedOut,     E::kDiscId,       V::kNone,   kGoesOn, X::kAny,
     "ERROR - Command timed out", "command-timed-out"},
    {K::kCommandError,        E::kDiscId,       V::kNone,   kGoesOn, X::kAny,
     "ERROR - Command had an error", "command-error"},
    {K::kCommandNotSent,      E::kDiscId,       V::kNone,   kGoesOn, X::kNegative,
     "ERROR - Command could not be sent (%d)", "command-not-sent"},
    {K::kDiscIdFailed,        E::kDiscIdFailed, V::kFailed, kEnds,   X::kAny,
     "Read Disk ID FAILED - exiting!!!%*", "disc-id-failed"},
    {K::kIteration,           E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Iteration %d: Reading %d bytes from offset %d", "iteration"},
    {K::kSectionWarning,      E::kOwn,          V::kNone,   kGoesOn, X::kAny,
     "(Error: disk section not a multiple of 32", "section-warning"},
    {K::kOffsetWarning,       E::kOwn,          V::kNone,   kGoesOn, X::kAny,
     "Error: disk offset is not word aligned", "offset-warning"},
    {K::kLengthWarning,       E::kOwn,          V::kNone,   kGoesOn, X::kAny,
     "Error: length is not a multiple of 32", "length-warning"},
    {K::kReceiveError,        E::kExchange,     V::kNone,   kGoesOn, X::kAny,
     "Receive error on replyQueue", "receive-error"},
    {K::kUnknownCallback,     E::kExchange,     V::kNone,   kGoesOn, X::kUnknownStatus,
     "ERROR - Unknown callback value 0x%x", "unknown-callback"},
    {K::kReadTimedOut,        E::kRead,         V::kNone,   kGoesOn, X::kAny,
     "ERROR - Read command timed out", "read-timed-out"},
    {K::kReadError,           E::kRead,         V::kNone,   kGoesOn, X::kAny,
     "ERROR - Read command had an error", "read-error"},
    {K::kReadNotSent,         E::kRead,         V::kNone,   kGoesOn, X::kNegative,
     "ERROR - Read command could not be sent (%d)", "read-not-sent"},
    {K::kRunningRng,          E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Running RNG forward.", "running-rng"},
    {K::kGeneratingSequence,  E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Generating random sequence", "generating-sequence"},
    {K::kFillBufError,        E::kOwn,          V::kFailed, kEnds,   X::kAny,
     "(fillBufWithRandom) Error: numBytes is not a multiple of 4", "fill-buf-error"},
    {K::kDiskDigest,          E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Disk MD5 Sum: %h", "disk-digest"},
    {K::kRandDigest,          E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Rand MD5 Sum: %h", "rand-digest"},
    {K::kStringsMatched,      E::kNone,         V::kNone,   kGoesOn, X::kAny,
     "Strings matched", "strings-matched"},
    {K::kStringsDiffer,       E::kNone,         V::kFailed, kGoesOn, X::kAny,
     "Strings differ", "strings-differ"},
    {K::kPassed,              E::kNone,         V::kPassed, kEnds,   X::kAny,
     "(dvd_main) Exiting normally (PASSED)", "passed"},
    {K::kStressFailed,        E::kNone,         V::kFailed, kEnds,   X::kAny,
     "do_read_stress failed", "do-read-stress-failed"},
    {K::kExitCalled,          E::kNone,         V::kNone,   kGoesOn, X::kZero,
     "exit(%d) called", "exit-called"},
};
// clang-format on

constexpr bool rows_in_kind_order() {
  for (std::size_t k = 0; k < std::size(kLines); ++k)
    if (static_cast<std::size_t>(kLines[k].kind) != k) return false;
  return true;
}
static_assert(rows_in_kind_order(), "kLines[k] is the row of LineKind k");
static_assert(std::size(kLines) == static_cast<std::size_t>(LineKind::kExitCalled) + 1,
              "a row for every kind");

// The follower ends the run's phase at a verdict: a line that ends the run has one.
constexpr bool ends_have_verdicts() {
  for (const LineInfo& row : kLines)
    if (row.ends_run && row.verdict == Verdict::kNone) return false;
  return true;
}
static_assert(ends_have_verdicts(), "a line that ends the run decides the verdict");

// The line of p's kind that `line` is, or nothing when it does not match
// p's format: numbers go to value, size and offset in the order of their
// conversions, a digest to digest.
std::optional<LogLine> match(std::string_view line, const LineInfo& p) {
  const std::string_view format = p.format;
  LogLine out;
  out.kind = p.kind;
  std::int64_t numbers[3] = {};
  int count = 0;
  std::size_t at = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%') {
      if (at >= line.size() || line[at] != format[f]) return std::nullopt;
      ++at;
      continue;
    }
    switch (format[++f]) {
      case '*':
        at = line.size();
        break;
      case 'd': {
        const bool negative = at < line.size() && line[at] == '-';
        if (negative) ++at;
        std::int64_t v = 0;
        std::size_t digits = 0;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
          if (digits == 10) return std::nullopt;  // beyond any 32-bit value
          v = v * 10 + (line[at] - '0');
        }
        if (digits == 0) return std::nullopt;
        if (negative) v = -v;
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;  // the device prints 32-bit values
        numbers[count++] = v;
        break;
      }
      case 'x': {
        std::int64_t v = 0;
        std::size_t digits = 0;
        for (int d; at < line.size() && (d = lower_hex_digit(line[at])) >= 0; ++at, ++digits) {
          if (digits == 8) return std::nullopt;
          v = v * 16 + d;
        }
        if (digits == 0) return std::nullopt;
        numbers[count++] = v;
        break;
      }
      case 'h': {
        const auto digest = parse_hex_digest(line.substr(at, 32));
        if (!digest) return std::nullopt;
        out.digest = *digest;
        at += 32;
        break;
      }
    }
  }
  if (at != line.size()) return std::nullopt;
  out.value = numbers[0];
  // Sizes and offsets are unsigned values printed as signed ones: wrap back.
  out.size = static_cast<std::uint32_t>(numbers[1]);
  out.offset = static_cast<std::uint32_t>(numbers[2]);
  return out;
}

// Rows indexed by the first character of their pattern.
const std::array<std::vector<const LineInfo*>, 128>& patterns_by_first_char() {
  static const auto table = [] {
    std::array<std::vector<const LineInfo*>, 128> t;
    for (const LineInfo& p : kLines)
      if (!p.format.empty()) t[static_cast<unsigned char>(p.format[0])].push_back(&p);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPassed:
      return "passed";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kNone:
      break;
  }
  return "none";
}

const LineInfo& line_info(LineKind kind) {
  const auto k = static_cast<std::size_t>(kind);
  return k < std::size(kLines) ? kLines[k] : kLines[0];
}

LogLine classify_line(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || static_cast<unsigned char>(line[0]) >= 128) return {};
  for (const LineInfo* p : patterns_by_first_char()[static_cast<unsigned char>(line[0])])
    if (auto matched = match(line, *p)) return *matched;
  return {};
}

namespace {

// Writes the device's form of `line` piece by piece to put(std::string_view).
template <typename Put>
void write_line(const LogLine& line, Put&& put) {
  const std::string_view format = kind_format(line.kind);
  const std::int64_t numbers[3] = {line.value, static_cast<std::int32_t>(line.size),
                                   static_cast<std::int32_t>(line.offset)};
  int count = 0;
  std::size_t literal = 0;  // start of the pending literal text
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%') continue;
    put(format.substr(literal, f - literal));
    literal = f + 2;
    char buf[32];
    switch (format[++f]) {
      case 'd': {
        const auto end = std::to_chars(buf, buf + sizeof buf, numbers[count++]).ptr;
        put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
        break;
      }
      case 'x': {
        const auto v = static_cast<std::uint64_t>(numbers[count++]) & 0xFFFFFFFFu;
        const auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
        put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
        break;
      }
      case 'h': {
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t k = 0; k < line.digest.size(); ++k) {
          buf[2 * k] = kHex[line.digest[k] >> 4];
          buf[2 * k + 1] = kHex[line.digest[k] & 15];
        }
        put(std::string_view(buf, 2 * line.digest.size()));
        break;
      }
      default:  // '*': the free text is not part of the fields
        break;
    }
  }
  put(format.substr(std::min(literal, format.size())));
}

}  // namespace

std::string format_line(const LogLine& line) {
  std::string out;
  write_line(line, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

bool in_own_form(const LogLine& line, std::string_view text) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  bool same = true;
  write_line(line, [&](std::string_view piece) {
    same = same && text.starts_with(piece);
    if (same) text.remove_prefix(piece.size());
  });
  return same && (text.empty() || line.kind == LineKind::kDiscIdFailed);
}

void LogFollower::accept(const LogLine& line) {
  if (line.kind == LineKind::kUnknown) return;
  seen_test_line_ = true;
  // The first verdict sticks; from a line with a verdict on, the phase is kEnded.
  if (const Verdict v = verdict_of(line.kind); v != Verdict::kNone) {
    if (verdict_ == Verdict::kNone) {
      verdict_ = v;
      decided_by_ = line.kind;
    }
    phase_ = Phase::kEnded;
    return;
  }
  switch (line.kind) {
    case LineKind::kOpenSucceeded:
      if (phase_ == Phase::kStartup) phase_ = Phase::kDiscId;
      break;
    case LineKind::kIteration:
      iteration_ = static_cast<std::int32_t>(line.value);
      if (phase_ != Phase::kEnded) phase_ = Phase::kStress;
      break;
    case LineKind::kStringsMatched:
      ++matched_;
      break;
    default:
      break;
  }
}

}  // namespace tarn::reference
