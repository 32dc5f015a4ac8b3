// Recognises the lines of the test's own console log. This is the monitor's
// only knowledge of the test's messages, kept in one place so it can be
// replaced by the shared log parser.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn::platform {

enum class LogLine {
  kForeign,        // not a line of the test
  kStart,          // "Stress tests starting in 10 seconds"
  kQueueError,     // "Can't create reply/sleep queue - exit"
  kSleep,          // "(doSleep) ..."
  kEnable,         // "*** Enabling AHB IO MEM ***"
  kOpened,         // "(DVDLowInit) TARN_Open succeeded"
  kOpenError,      // the three open errors
  kIteration,      // "Iteration %d: Reading %u bytes from offset %u"
  kReferenceWork,  // "Running RNG forward." / "Generating random sequence"
  kDiscDigest,     // "Disk MD5 Sum: " + 32 hex digits
  kRandDigest,     // "Rand MD5 Sum: " + 32 hex digits
  kMatched,        // "Strings matched"
  kDiffer,         // "Strings differ"
  kPassed,         // "(dvd_main) Exiting normally (PASSED)"
  kStressFailed,   // "do_read_stress failed"
  kDiscIdFailed,   // "Read Disk ID FAILED - exiting!!!" (printed without a line end)
  kError,          // error lines of the disc commands and the digests
  kExit,           // "exit(%d) called"
};

// Classifies one line, given without its line end.
LogLine classify_log_line(std::string_view line);

// The iteration number of an iteration line; false if it is not one.
bool parse_iteration_line(std::string_view line, int64_t* iteration);

}  // namespace tarn::platform
