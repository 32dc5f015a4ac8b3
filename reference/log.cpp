// Classifier and follower of the test's console log (see log.h).
//
// Each line kind has a pattern: literal text with conversions %d (a signed
// decimal number, as the device's printf writes %d and %u), %x (lowercase
// hexadecimal digits), %h (a digest: 32 lowercase hexadecimal digits) and, at
// the end only, %* (anything). Patterns are grouped by their first character,
// so a line is tried against a handful of them at most.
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

struct Pattern {
  LineKind kind;
  std::string_view format;
  std::string_view name;
};

constexpr Pattern kPatterns[] = {
    {LineKind::kStartBanner, "Stress tests starting in 10 seconds", "start"},
    {LineKind::kSleeping, "(doSleep) Sleeping for %d seconds.", "sleeping"},
    {LineKind::kDoneSleeping, "(doSleep) Done sleeping.", "done-sleeping"},
    {LineKind::kTimerError, "(doSleep) Error: can't create timer (%d)", "timer-error"},
    {LineKind::kReplyQueueError, "Can't create reply queue - exit", "reply-queue-error"},
    {LineKind::kSleepQueueError, "Can't create sleep queue - exit", "sleep-queue-error"},
    {LineKind::kAhbEnable, "*** Enabling AHB IO MEM ***", "ahb-enable"},
    {LineKind::kOpenSucceeded, "(DVDLowInit) TARN_Open succeeded", "open-succeeded"},
    {LineKind::kOpenNoPath, "() Error: pathname does not exist", "open-no-path"},
    {LineKind::kOpenLimit, "(main) Error: connection limit has been reached", "open-limit"},
    {LineKind::kOpenPermission, "(main) Error: calling thread lacks permission", "open-permission"},
    {LineKind::kOpenFailed, "(main) Error: TARN_Open failed (%d)", "open-failed"},
    {LineKind::kCommandTimedOut, "ERROR - Command timed out", "command-timed-out"},
    {LineKind::kCommandError, "ERROR - Command had an error", "command-error"},
    {LineKind::kCommandNotSent, "ERROR - Command could not be sent (%d)", "command-not-sent"},
    {LineKind::kDiscIdFailed, "Read Disk ID FAILED - exiting!!!%*", "disc-id-failed"},
    {LineKind::kIteration, "Iteration %d: Reading %d bytes from offset %d", "iteration"},
    {LineKind::kSectionWarning, "(Error: disk section not a multiple of 32", "section-warning"},
    {LineKind::kOffsetWarning, "Error: disk offset is not word aligned", "offset-warning"},
    {LineKind::kLengthWarning, "Error: length is not a multiple of 32", "length-warning"},
    {LineKind::kReceiveError, "Receive error on replyQueue", "receive-error"},
    {LineKind::kUnknownCallback, "ERROR - Unknown callback value 0x%x", "unknown-callback"},
    {LineKind::kReadTimedOut, "ERROR - Read command timed out", "read-timed-out"},
    {LineKind::kReadError, "ERROR - Read command had an error", "read-error"},
    {LineKind::kReadNotSent, "ERROR - Read command could not be sent (%d)", "read-not-sent"},
    {LineKind::kRunningRng, "Running RNG forward.", "running-rng"},
    {LineKind::kGeneratingSequence, "Generating random sequence", "generating-sequence"},
    {LineKind::kFillBufError, "(fillBufWithRandom) Error: numBytes is not a multiple of 4",
     "fill-buf-error"},
    {LineKind::kDiskDigest, "Disk MD5 Sum: %h", "disk-digest"},
    {LineKind::kRandDigest, "Rand MD5 Sum: %h", "rand-digest"},
    {LineKind::kStringsMatched, "Strings matched", "strings-matched"},
    {LineKind::kStringsDiffer, "Strings differ", "strings-differ"},
    {LineKind::kPassed, "(dvd_main) Exiting normally (PASSED)", "passed"},
    {LineKind::kStressFailed, "do_read_stress failed", "do-read-stress-failed"},
    {LineKind::kExitCalled, "exit(%d) called", "exit-called"},
};

// The line of p's kind that `line` is, or nothing when it does not match
// p's format: numbers go to value, size and offset in the order of their
// conversions, a digest to digest.
std::optional<LogLine> match(std::string_view line, const Pattern& p) {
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

// Patterns indexed by their first character.
const std::array<std::vector<const Pattern*>, 128>& patterns_by_first_char() {
  static const auto table = [] {
    std::array<std::vector<const Pattern*>, 128> t;
    for (const Pattern& p : kPatterns) t[static_cast<unsigned char>(p.format[0])].push_back(&p);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view kind_name(LineKind kind) {
  for (const Pattern& p : kPatterns)
    if (p.kind == kind) return p.name;
  return "unknown";
}

std::string_view kind_format(LineKind kind) {
  for (const Pattern& p : kPatterns)
    if (p.kind == kind) return p.format;
  return "";
}

bool is_error_kind(LineKind kind) {
  switch (kind) {
    case LineKind::kTimerError:
    case LineKind::kReplyQueueError:
    case LineKind::kSleepQueueError:
    case LineKind::kOpenNoPath:
    case LineKind::kOpenLimit:
    case LineKind::kOpenPermission:
    case LineKind::kOpenFailed:
    case LineKind::kCommandTimedOut:
    case LineKind::kCommandError:
    case LineKind::kCommandNotSent:
    case LineKind::kDiscIdFailed:
    case LineKind::kSectionWarning:
    case LineKind::kOffsetWarning:
    case LineKind::kLengthWarning:
    case LineKind::kReceiveError:
    case LineKind::kUnknownCallback:
    case LineKind::kReadTimedOut:
    case LineKind::kReadError:
    case LineKind::kReadNotSent:
    case LineKind::kFillBufError:
      return true;
    default:
      return false;
  }
}

Verdict verdict_of(LineKind kind) {
  switch (kind) {
    case LineKind::kPassed:
      return Verdict::kPassed;
    case LineKind::kStringsDiffer:
    case LineKind::kStressFailed:
    case LineKind::kDiscIdFailed:
    case LineKind::kOpenNoPath:
    case LineKind::kOpenLimit:
    case LineKind::kOpenPermission:
    case LineKind::kOpenFailed:
    case LineKind::kReplyQueueError:
    case LineKind::kSleepQueueError:
    case LineKind::kFillBufError:
      return Verdict::kFailed;
    default:
      return Verdict::kNone;
  }
}

bool ends_run(LineKind kind) {
  return verdict_of(kind) != Verdict::kNone && kind != LineKind::kStringsDiffer;
}

LogLine classify_line(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || static_cast<unsigned char>(line[0]) >= 128) return {};
  for (const Pattern* p : patterns_by_first_char()[static_cast<unsigned char>(line[0])])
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
