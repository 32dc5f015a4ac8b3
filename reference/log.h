// The test's console log as the host reads it: lines, their kinds, and the
// progress of a run.
//
// Three small pieces, meant to be used together and cheap per line:
//
//   LineSplitter  cuts text that arrives in pieces of any size into lines.
//                 A line ends at "\n"; trailing "\r"s are dropped (CRLF logs).
//                 The text after the last line end is kept as the pending
//                 line: the disc-ID failure's line (kDiscIdFailed) has no
//                 line end, so call finish() when the text ends.
//   classify_line turns one line (without its end) into a LogLine: its kind
//                 and the numbers or digest it carries. A line that is not
//                 one of the test's is kUnknown (stray). No regex: a line is
//                 matched against a small table of literal patterns.
//   LogFollower   a state machine over classified lines: the current
//                 iteration, the number of matches, the verdict, and whether
//                 any line of the test was seen at all.
//
// Typical use (a console sink):
//   splitter.feed(text, [&](std::string_view l) { follower.accept(classify_line(l)); });
//   ... at the end: splitter.finish(same callback);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reference/digest.h"

namespace tarn::reference {

// The lines of the test, in the order the program can print them. Each
// kind's text, name and categories are one row of the table in log.cpp;
// a comment here says which number a line carries in LogLine::value.
enum class LineKind : std::uint8_t {
  kUnknown,  // not a line of the test
  // Start-up and pauses.
  kStartBanner,
  kSleeping,  // a pause begins; value = its seconds
  kDoneSleeping,
  kTimerError,  // value = the kernel's result
  kReplyQueueError,
  kSleepQueueError,
  kAhbEnable,
  // Opening the device.
  kOpenSucceeded,
  kOpenNoPath,
  kOpenLimit,
  kOpenPermission,
  kOpenFailed,  // any other open error; value = the kernel's result
  // The disc-ID read.
  kCommandTimedOut,
  kCommandError,
  kCommandNotSent,  // value = the kernel's result
  kDiscIdFailed,    // the line may carry whatever follows it on the console
  // The stress loop.
  kIteration,  // value = the iteration; size and offset
  kSectionWarning,
  kOffsetWarning,
  kLengthWarning,
  // Exchange errors: the first two occur for the disc-ID read too
  // (LogFollower::phase() tells which).
  kReceiveError,
  kUnknownCallback,  // value = the reply's status
  kReadTimedOut,
  kReadError,
  kReadNotSent,  // value = the kernel's result
  kRunningRng,
  kGeneratingSequence,
  kFillBufError,
  kDiskDigest,  // digest
  kRandDigest,  // digest
  kStringsMatched,
  kStringsDiffer,
  // The end.
  kPassed,
  kStressFailed,
  kExitCalled,  // value = the exit status
};

enum class Verdict : std::uint8_t { kNone, kPassed, kFailed };

// "none", "passed" or "failed", as the JSON reports and summaries say it.
std::string_view verdict_name(Verdict verdict);

// What an error line reports.
enum class LineError : std::uint8_t {
  kNone,          // no error
  kOwn,           // not the drive's: a queue, timer, open or generator error, a section warning
  kDiscId,        // the exchange of the disc-ID read failed
  kRead,          // the exchange of a data read failed
  kExchange,      // the exchange of either read failed (the line does not say which)
  kDiscIdFailed,  // the disc-ID read failed: the program gives up
};

// The values the program can print as a line's number.
enum class LineValues : std::uint8_t {
  kAny,
  kNegative,        // a kernel result the program reports as an error
  kOtherOpenError,  // negative, and none of the open errors the program names
  kUnknownStatus,   // none of the reply statuses the program knows
  kZero,            // the program's one exit is exit(0)
};

// One row of the table of the test's lines.
struct LineInfo {
  LineKind kind;
  LineError error;
  Verdict verdict;  // what the line says of the outcome
  bool ends_run;    // the run ends with it (the thread's exit line may still follow)
  LineValues values;
  // The line as a printf-style pattern: %d a signed decimal number, %x
  // lowercase hexadecimal digits, %h a digest (32 of them), %* at the end any
  // text; "" for kUnknown.
  std::string_view format;
  std::string_view name;  // short and stable, for reports and JSON ("read-error")
};

// The kind's row; kUnknown's for a value outside the enum.
const LineInfo& line_info(LineKind kind);

inline std::string_view kind_name(LineKind kind) { return line_info(kind).name; }
inline std::string_view kind_format(LineKind kind) { return line_info(kind).format; }

// The kinds that report an error (disc-ID, read, queue, open, timer errors
// and the disc-section warnings).
inline bool is_error_kind(LineKind kind) { return line_info(kind).error != LineError::kNone; }

// An error line the drive (or "/dev/di") reported: one of the disc-ID read
// or of a data read. In a run that ended PASSED the only other error lines
// the program can print are timer errors.
inline bool is_drive_error(LineKind kind) {
  const LineError e = line_info(kind).error;
  return e != LineError::kNone && e != LineError::kOwn;
}

// kPassed for kPassed, kFailed for a line that shows the test failed (a
// mismatch, a disc-ID, open, queue or generator failure, kStressFailed),
// kNone for any other.
inline Verdict verdict_of(LineKind kind) { return line_info(kind).verdict; }

// Whether the run ends with this line: a line with a verdict, except
// kStringsDiffer, which kStressFailed still follows.
inline bool ends_run(LineKind kind) { return line_info(kind).ends_run; }

struct LogLine {
  LineKind kind = LineKind::kUnknown;
  std::int64_t value =
      0;  // the one number of the line (see LineKind); the iteration for kIteration
  std::uint32_t size = 0;    // kIteration only
  std::uint32_t offset = 0;  // kIteration only
  Digest digest{};           // kDiskDigest and kRandDigest only
};

// `line` without its line end (a trailing "\r" is tolerated).
LogLine classify_line(std::string_view line);

// The line as the device prints it for these fields (without its line end):
// numbers in decimal as signed 32-bit values (size and offset too, as the
// device's "%u" does), the callback value in lowercase hex, the digest in
// lowercase hex; "" for kUnknown. A line classify_line accepted is printed
// by the device exactly so, apart from the free text after kDiscIdFailed's
// pattern (format_line gives none): leading zeros or a "-0", which
// classify_line tolerates, never come from the device.
std::string format_line(const LogLine& line);

// Whether `text` (a trailing "\r" tolerated) is the device's form of `line`:
// format_line(line), and for kDiscIdFailed anything after it. Allocates nothing.
bool in_own_form(const LogLine& line, std::string_view text);

class LineSplitter {
 public:
  // Calls on_line(std::string_view) for every line that `text` completes. The
  // view is valid only during the call.
  template <typename OnLine>
  void feed(std::string_view text, OnLine&& on_line);

  // Hands over the pending line, if it holds more than "\r"s, and forgets it.
  template <typename OnLine>
  void finish(OnLine&& on_line);

  // The text after the last line end (without trailing "\r"s).
  std::string_view pending() const { return trim(pending_); }

 private:
  static std::string_view trim(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  std::string pending_;
};

// Where the run stands; decides what an exchange error belongs to.
enum class Phase : std::uint8_t {
  kStartup,  // before the device was opened
  kDiscId,   // after kOpenSucceeded, before the first iteration
  kStress,   // from the first iteration line on
  kEnded,    // after a line that ends the run
};

class LogFollower {
 public:
  void accept(const LogLine& line);

  bool seen_test_line() const { return seen_test_line_; }
  // The iteration of the last iteration line; -1 before the first.
  std::int32_t iteration() const { return iteration_; }
  // kStringsMatched lines so far.
  std::uint32_t matched() const { return matched_; }
  // kFailed as soon as a line shows the test failed (a mismatch, a disc-ID,
  // open, queue or generator failure, kStressFailed), kPassed on the
  // PASSED line; the first decision sticks.
  Verdict verdict() const { return verdict_; }
  // The line that decided the verdict (kUnknown while there is none).
  LineKind decided_by() const { return decided_by_; }
  Phase phase() const { return phase_; }

 private:
  bool seen_test_line_ = false;
  std::int32_t iteration_ = -1;
  std::uint32_t matched_ = 0;
  Verdict verdict_ = Verdict::kNone;
  LineKind decided_by_ = LineKind::kUnknown;
  Phase phase_ = Phase::kStartup;
};

template <typename OnLine>
void LineSplitter::feed(std::string_view text, OnLine&& on_line) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(end + 1)) {
    if (pending_.empty()) {
      on_line(trim(text.substr(0, end)));
    } else {
      pending_.append(text.data(), end);
      on_line(trim(pending_));
      pending_.clear();
    }
  }
  pending_.append(text);
}

template <typename OnLine>
void LineSplitter::finish(OnLine&& on_line) {
  std::string line;
  line.swap(pending_);
  if (!trim(line).empty()) on_line(trim(line));
}

}  // namespace tarn::reference
