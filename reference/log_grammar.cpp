// The grammar of the test's console log (see log_grammar.h).
#include "reference/log_grammar.h"

#include "reference/device_interface.h"
#include "reference/sections.h"

namespace tarn::reference {
namespace {

constexpr std::uint32_t kChunk = kMaxReadLength;  // the disc is read in chunks of at most this
constexpr unsigned kOffsetWarned = 1, kLengthWarned = 2;

// `text` in quotes. Appended piece by piece: GCC 12 at -O3 warns falsely
// (-Wrestrict) about the overlap check of a literal prefixed to a std::string.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// The kind's line in quotes, without a trailing "any text".
std::string quoted(LineKind kind) {
  std::string_view format = kind_format(kind);
  if (format.ends_with("%*")) format.remove_suffix(2);
  return quoted(format);
}

// A pause's first line, for `seconds`, and its alternative.
std::string pause_begins(std::int64_t seconds) {
  return quoted(format_line(LogLine{.kind = LineKind::kSleeping, .value = seconds})) +
         " (or a timer error)";
}

// A digest line: its text before the digest, in quotes, and the digest.
std::string digest_line(LineKind kind) {
  const std::string_view format = kind_format(kind);
  return quoted(format.substr(0, format.find('%'))) + " and its digest";
}

Unexpected<LogGrammar::Refusal> refused(std::string expected) {
  return Unexpected(LogGrammar::Refusal{std::move(expected)});
}

bool is_read_error(LineKind kind) {
  const LineError e = line_info(kind).error;
  return e == LineError::kRead || e == LineError::kExchange;
}

bool is_disc_id_error(LineKind kind) {
  const LineError e = line_info(kind).error;
  return e == LineError::kDiscId || e == LineError::kExchange;
}

// The value is one the program can print in such a line.
bool value_possible(const LogLine& line) {
  const std::int64_t v = line.value;
  switch (line_info(line.kind).values) {
    case LineValues::kAny:
      return true;
    case LineValues::kNegative:
      return v < 0;
    case LineValues::kOtherOpenError:
      return v < 0 && v != kErrPermission && v != kErrLimit && v != kErrNoPath;
    case LineValues::kUnknownStatus:
      return v != kStatusOk && v != kStatusError && v != kStatusTimeout;
    case LineValues::kZero:
      return v == 0;
  }
  return false;
}

}  // namespace

std::uint32_t LogGrammar::chunk_length(std::uint64_t chunk) const {
  return chunk + 1 < chunks_ ? kChunk : static_cast<std::uint32_t>(size_ - chunk * kChunk);
}

// The warnings printed before the exchange of a chunk.
unsigned LogGrammar::warnings_of(std::uint64_t chunk) const {
  return ((offset_ & 3) ? kOffsetWarned : 0) | ((chunk_length(chunk) & 31) ? kLengthWarned : 0);
}

std::string LogGrammar::expected() const {
  switch (state_) {
    case State::kStart:
      return quoted(LineKind::kStartBanner) + " (or a queue error)";
    case State::kStartSleep:
      return pause_begins(10);
    case State::kStartDone:
    case State::kPauseDone:
      return quoted(LineKind::kDoneSleeping);
    case State::kAhb:
      return quoted(LineKind::kAhbEnable);
    case State::kOpen:
      return quoted(LineKind::kOpenSucceeded) + " (or an open error)";
    case State::kDiscId:
      return "the line of iteration 0 (or a disc-ID read error)";
    case State::kDiscIdFailed:
      return quoted(LineKind::kDiscIdFailed);
    case State::kIteration:
      if (next_ < kIterations) return "the line of iteration " + std::to_string(next_);
      return quoted(LineKind::kPassed);
    case State::kDiscRead:
      return "a read error or warning of iteration " + std::to_string(next_ - 1) + ", or " +
             quoted(LineKind::kRunningRng);
    case State::kGenerating:
      return quoted(LineKind::kGeneratingSequence);
    case State::kAfterGenerating:
      return (size_ & 3) ? quoted(LineKind::kFillBufError) : digest_line(LineKind::kDiskDigest);
    case State::kRandDigest:
      return digest_line(LineKind::kRandDigest);
    case State::kOutcome:
      return quoted(LineKind::kStringsMatched) + " or " + quoted(LineKind::kStringsDiffer);
    case State::kPause:
      return pause_begins(2);
    case State::kStressFailed:
      return quoted(LineKind::kStressFailed);
    case State::kThreadEnded:
      return "no more lines of the test (at most " +
             quoted(format_line(LogLine{.kind = LineKind::kExitCalled})) + ")";
    case State::kOver:
      break;
  }
  return "no more lines of the test";
}

LogGrammar::Acceptance LogGrammar::accept(const LogLine& line, std::string_view text) {
  if (!in_own_form(line, text))
    return refused("the line as the program prints it (\"" + format_line(line) + "\")");
  if (!value_possible(line)) return refused(expected() + "; the program prints no such value");
  return step(line);
}

LogGrammar::Acceptance LogGrammar::step(const LogLine& line) {
  const LineKind k = line.kind;
  auto go = [this](State next) -> Acceptance {
    state_ = next;
    return {};
  };
  switch (state_) {
    case State::kStart:
      if (k == LineKind::kReplyQueueError || k == LineKind::kSleepQueueError)
        return go(State::kThreadEnded);
      if (k == LineKind::kStartBanner) return go(State::kStartSleep);
      break;
    case State::kStartSleep:
      if (k == LineKind::kSleeping && line.value == 10) return go(State::kStartDone);
      if (k == LineKind::kTimerError) return go(State::kAhb);
      break;
    case State::kStartDone:
      if (k == LineKind::kDoneSleeping) return go(State::kAhb);
      break;
    case State::kAhb:
      if (k == LineKind::kAhbEnable) return go(State::kOpen);
      break;
    case State::kOpen:
      if (k == LineKind::kOpenSucceeded) return go(State::kDiscId);
      // main returns: no thread end, no exit.
      if (k == LineKind::kOpenNoPath || k == LineKind::kOpenLimit ||
          k == LineKind::kOpenPermission || k == LineKind::kOpenFailed)
        return go(State::kOver);
      break;
    case State::kDiscId:
      if (is_disc_id_error(k)) return go(State::kDiscIdFailed);
      if (k == LineKind::kIteration) {
        // Taken as the stress loop takes it; a refused one leaves the disc-ID read open.
        state_ = State::kIteration;
        auto taken = step(line);
        if (!taken) state_ = State::kDiscId;
        return taken;
      }
      break;
    case State::kDiscIdFailed:
      // No line end follows it: a returning thread end's exit would share its line.
      if (k == LineKind::kDiscIdFailed) return go(State::kOver);
      break;
    case State::kIteration:
      if (k == LineKind::kIteration && line.value == next_ && next_ < kIterations) {
        ++next_;
        size_ = line.size;
        offset_ = line.offset;
        chunks_ = (std::uint64_t{size_} + kChunk - 1) / kChunk;
        chunk_ = 0;
        printed_ = 0;
        section_warned_ = false;
        return go(State::kDiscRead);
      }
      if (k == LineKind::kPassed && next_ == kIterations) return go(State::kThreadEnded);
      if (k == LineKind::kIteration && line.value >= kIterations)
        return refused(expected() + "; the test has no iteration " + std::to_string(line.value) +
                       ", its last is " + std::to_string(kIterations - 1));
      break;
    case State::kDiscRead:
      return disc_read(line);
    case State::kGenerating:
      if (k == LineKind::kGeneratingSequence) return go(State::kAfterGenerating);
      break;
    case State::kAfterGenerating:
      // A size that is not a multiple of 4 stops the generator, and the thread, at its last chunk.
      if ((size_ & 3) != 0) {
        if (k == LineKind::kFillBufError) return go(State::kOver);
      } else if (k == LineKind::kDiskDigest) {
        return go(State::kRandDigest);
      }
      break;
    case State::kRandDigest:
      if (k == LineKind::kRandDigest) return go(State::kOutcome);
      break;
    case State::kOutcome:
      if (k == LineKind::kStringsMatched) return go(State::kPause);
      if (k == LineKind::kStringsDiffer) return go(State::kStressFailed);
      break;
    case State::kPause:
      if (k == LineKind::kSleeping && line.value == 2) return go(State::kPauseDone);
      if (k == LineKind::kTimerError) return go(State::kIteration);
      break;
    case State::kPauseDone:
      if (k == LineKind::kDoneSleeping) return go(State::kIteration);
      break;
    case State::kStressFailed:
      if (k == LineKind::kStressFailed) return go(State::kThreadEnded);
      break;
    case State::kThreadEnded:
      if (k == LineKind::kExitCalled) return go(State::kOver);
      break;
    case State::kOver:
      break;
  }
  return refused(expected());
}

// The disc read: for each chunk its warnings (offset, then length), then its
// exchange, which prints nothing or one error line; before the first chunk
// the section warning. Exchanges that print nothing leave no trace, so a line
// is taken for the earliest chunk it can belong to.
LogGrammar::Acceptance LogGrammar::disc_read(const LogLine& line) {
  const LineKind k = line.kind;
  const bool section_odd = (size_ & 31) != 0;
  const bool unaligned = (offset_ & 3) != 0;
  const std::uint64_t last = chunks_ == 0 ? 0 : chunks_ - 1;
  // The current chunk's exchange can have ended silently: its warnings are out.
  const bool current_done = chunk_ < chunks_ && printed_ == warnings_of(chunk_);

  if (section_odd && !section_warned_) {
    if (k != LineKind::kSectionWarning) return refused(quoted(LineKind::kSectionWarning));
    section_warned_ = true;
    return {};
  }
  switch (k) {
    case LineKind::kOffsetWarning:
      if (!unaligned) break;
      if (chunk_ < chunks_ && printed_ == 0) {
        printed_ = kOffsetWarned;
        return {};
      }
      if (current_done && chunk_ + 1 < chunks_) {
        ++chunk_;
        printed_ = kOffsetWarned;
        return {};
      }
      break;
    case LineKind::kLengthWarning:
      // Only the last chunk can be shorter than 1024 bytes.
      if (chunks_ == 0 || (chunk_length(last) & 31) == 0) break;
      if (chunk_ == last && printed_ == (unaligned ? kOffsetWarned : 0)) {
        printed_ |= kLengthWarned;
        return {};
      }
      if (!unaligned && chunk_ < last && current_done) {
        chunk_ = last;
        printed_ = kLengthWarned;
        return {};
      }
      break;
    case LineKind::kRunningRng: {
      // Every chunk left must end silently, so none of them may owe a warning.
      const bool rest_silent =
          chunk_ >= chunks_ || (current_done && (chunk_ == last || warnings_of(last) == 0) &&
                                (!unaligned || chunk_ == last));
      if (rest_silent) {
        state_ = State::kGenerating;
        return {};
      }
      break;
    }
    default:
      if (is_read_error(k) && current_done) {
        ++chunk_;
        printed_ = 0;
        return {};
      }
      break;
  }
  return refused(expected());
}

}  // namespace tarn::reference
