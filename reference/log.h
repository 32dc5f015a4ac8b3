// The test's console log as the host reads it: lines, their kinds, and the
// progress of a run.
//
// Three small pieces, meant to be used together and cheap per line:
//
//   LineSplitter  cuts text that arrives in pieces of any size into lines.
//                 A line ends at "\n"; trailing "\r"s are dropped (CRLF logs).
//                 The text after the last line end is kept as the pending
//                 line: the test's "Read Disk ID FAILED - exiting!!!" has no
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

enum class LineKind : std::uint8_t {
  kUnknown,  // not a line of the test
  // Start-up and pauses.
  kStartBanner,      // "Stress tests starting in 10 seconds"
  kSleeping,         // "(doSleep) Sleeping for %u seconds."        value = seconds
  kDoneSleeping,     // "(doSleep) Done sleeping."
  kTimerError,       // "(doSleep) Error: can't create timer (%d)"  value = result
  kReplyQueueError,  // "Can't create reply queue - exit"
  kSleepQueueError,  // "Can't create sleep queue - exit"
  kAhbEnable,        // "*** Enabling AHB IO MEM ***"
  // Opening the device.
  kOpenSucceeded,   // "(DVDLowInit) TARN_Open succeeded"
  kOpenNoPath,      // "() Error: pathname does not exist"
  kOpenLimit,       // "(main) Error: connection limit has been reached"
  kOpenPermission,  // "(main) Error: calling thread lacks permission"
  kOpenFailed,      // "(main) Error: TARN_Open failed (%d)"       value = result
  // The disc-ID read.
  kCommandTimedOut,  // "ERROR - Command timed out"
  kCommandError,     // "ERROR - Command had an error"
  kCommandNotSent,   // "ERROR - Command could not be sent (%d)"   value = result
  kDiscIdFailed,     // "Read Disk ID FAILED - exiting!!!" (and whatever follows on its line)
  // The stress loop.
  kIteration,       // "Iteration %d: Reading %u bytes from offset %u"  value = i, size, offset
  kSectionWarning,  // "(Error: disk section not a multiple of 32"
  kOffsetWarning,   // "Error: disk offset is not word aligned"
  kLengthWarning,   // "Error: length is not a multiple of 32"
  // Exchange errors: the first and the unknown value occur for the disc-ID
  // read too (LogFollower::phase() tells which).
  kReceiveError,        // "Receive error on replyQueue"
  kUnknownCallback,     // "ERROR - Unknown callback value 0x%x"      value = status
  kReadTimedOut,        // "ERROR - Read command timed out"
  kReadError,           // "ERROR - Read command had an error"
  kReadNotSent,         // "ERROR - Read command could not be sent (%d)"  value = result
  kRunningRng,          // "Running RNG forward."
  kGeneratingSequence,  // "Generating random sequence"
  kFillBufError,        // "(fillBufWithRandom) Error: numBytes is not a multiple of 4"
  kDiskDigest,          // "Disk MD5 Sum: " + 32 lowercase hex digits   digest
  kRandDigest,          // "Rand MD5 Sum: " + 32 lowercase hex digits   digest
  kStringsMatched,      // "Strings matched"
  kStringsDiffer,       // "Strings differ"
  // The end.
  kPassed,        // "(dvd_main) Exiting normally (PASSED)"
  kStressFailed,  // "do_read_stress failed"
  kExitCalled,    // "exit(%d) called"                            value = status
};

// A short stable name of a kind ("read-error", "disk-digest", ...), for
// reports and JSON.
std::string_view kind_name(LineKind kind);

// The kind's line as a printf-style pattern ("ERROR - Unknown callback value
// 0x%x"; %h stands for a digest, %* for any text); "" for kUnknown.
std::string_view kind_format(LineKind kind);

// The kinds that report an error (disc-ID, read, queue, open, timer errors
// and the disc-digest warnings).
bool is_error_kind(LineKind kind);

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
// by the device exactly so, apart from the free text after "Read Disk ID
// FAILED - exiting!!!" (format_line gives none): leading zeros or a "-0", which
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

enum class Verdict : std::uint8_t { kNone, kPassed, kFailed };

// What a line says about the outcome: kPassed for the PASSED line, kFailed
// for a line that shows the test failed (a mismatch, a disc-ID, open, queue or
// generator failure, "do_read_stress failed"), kNone for any other.
Verdict verdict_of(LineKind kind);

// Whether the program only exits after this line: a line with a verdict,
// except "Strings differ", which "do_read_stress failed" still follows.
bool ends_run(LineKind kind);

// Where the run stands; decides what an exchange error belongs to.
enum class Phase : std::uint8_t {
  kStartup,  // before the device was opened
  kDiscId,   // after "(DVDLowInit) TARN_Open succeeded", before the first iteration
  kStress,   // from the first iteration line on
  kEnded,    // after a line that ends the run
};

class LogFollower {
 public:
  void accept(const LogLine& line);

  bool seen_test_line() const { return seen_test_line_; }
  // The iteration of the last iteration line; -1 before the first.
  std::int32_t iteration() const { return iteration_; }
  // "Strings matched" lines so far.
  std::uint32_t matched() const { return matched_; }
  // kFailed as soon as a line shows the test failed (a mismatch, a disc-ID,
  // open, queue or generator failure, "do_read_stress failed"), kPassed on the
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
