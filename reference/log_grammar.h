// The order of the test's console lines: which line of the test the program
// can print at each point of a run, and nothing else.
//
// The program's output is fixed by its control flow: start-up (queues, the
// banner, the 10-second pause, the bus enable, the open), the disc-ID read,
// 10000 iterations of the stress loop, the verdict and the end of the thread.
// LogGrammar walks that flow one line of the test at a time (stray lines are
// the caller's business: it never sees kUnknown). A line is accepted only
//   - in the device's own form (format_line; no leading zeros, no "-0");
//   - where the program prints it: the iteration lines in order from 0 to
//     9999, the disc-ID errors only between the open and the first
//     iteration, the read errors only inside an iteration's disc read, one
//     per chunk at most, the warnings only when the printed size or offset
//     calls for them, the digests Disk before Rand, nothing of the test after
//     the end of the run but the "exit(0) called" of a thread end that
//     returned;
//   - with the values the program can print there (10 and 2 seconds of
//     pause, negative kernel results, a callback value other than the known
//     statuses, exit status 0).
// Sizes, offsets and digests are the data of the run, not its flow; checking
// them against the known sections is the log checker's work.
//
// accept() fails with a Refusal (what the program prints at that point) for a
// line it cannot print there. A refusal carries no exit status: it is a
// finding about the log, and the checker that reports it decides the status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "reference/log.h"

namespace tarn::reference {

class LogGrammar {
 public:
  // A line the program cannot print where the grammar stands.
  struct Refusal {
    std::string expected;  // what the program prints there, for a message
  };
  using Acceptance = Expected<void, Refusal>;

  // Takes the next line of the test (kind not kUnknown) and `text`, the line
  // as read (without its line end). Succeeds when the program can print that
  // line here; a refused line leaves the grammar's state unchanged.
  Acceptance accept(const LogLine& line, std::string_view text);

  // What the program prints next, for a message.
  std::string expected() const;

  // The run has ended: the program prints no more lines of the test (apart
  // from "exit(0) called" after a thread end).
  bool ended() const { return state_ == State::kThreadEnded || state_ == State::kOver; }

 private:
  enum class State : std::uint8_t {
    kStart,            // queue errors or the banner
    kStartSleep,       // the 10-second pause begins
    kStartDone,        // ... and ends
    kAhb,              // the bus enable
    kOpen,             // the open's outcome
    kDiscId,           // the disc-ID read's error, or the first iteration
    kDiscIdFailed,     // after a disc-ID read error
    kIteration,        // the next iteration line, or PASSED after the last
    kDiscRead,         // the disc read of an iteration: warnings, read errors
    kGenerating,       // after "Running RNG forward."
    kAfterGenerating,  // the disc digest (or the generator's size error)
    kRandDigest,
    kOutcome,
    kPause,         // the 2-second pause begins
    kPauseDone,     // ... and ends
    kStressFailed,  // after "Strings differ"
    kThreadEnded,   // the thread was ended; its exit may still print
    kOver,          // nothing more
  };

  Acceptance step(const LogLine& line);
  Acceptance disc_read(const LogLine& line);
  std::uint32_t chunk_length(std::uint64_t chunk) const;
  unsigned warnings_of(std::uint64_t chunk) const;

  State state_ = State::kStart;
  std::int32_t next_ = 0;
  // The disc read of the current iteration: its size and offset as printed,
  // the number of chunks of at most 1024 bytes, the first chunk whose
  // exchange has not ended, and which of that chunk's warnings were printed
  // (bit 0 the offset warning, bit 1 the length warning).
  std::uint32_t size_ = 0, offset_ = 0;
  std::uint64_t chunks_ = 0, chunk_ = 0;
  unsigned printed_ = 0;
  bool section_warned_ = false;
};

}  // namespace tarn::reference
