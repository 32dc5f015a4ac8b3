// Checking a console log of the test against what the host knows of it.
//
// The log is read line by line, each line bounded (kMaxLineBytes), and every
// line of the test is put to the program's grammar (reference/log_grammar.h):
// the first one the program cannot print at its place makes the log "not a
// genuine log of the test", with its line number and what the program prints
// there. Stray lines (debugger, kernel) are tolerated and counted.
//
// The lines are grouped by iteration: the iteration line, the error lines
// that follow it, the two digests and the outcome. Then the reference digests
// of the sections seen are computed at once (a seam: the default generates the
// stream prefix once and digests on all cores) and every iteration is checked:
//   - its size and offset are those of the known sequence;
//   - "Rand MD5 Sum" equals the reference digest (else the device's generator
//     or MD5 is wrong, or the log was altered);
//   - "Disk MD5 Sum" equals the reference digest (else the drive returned
//     other data);
//   - the outcome line agrees with the two printed digests.
// An iteration passes all four to count as matched. Error lines are
// attributed to their iteration (or to the disc-ID read or start-up before
// the first one). The log is complete when the run has ended in it. A
// complete passing run is a genuine log, complete, with 10000 matched
// iterations, the PASSED line and no error line at all; a run that ended
// PASSED with error lines (the drive reported read errors, yet returned the
// right data in the end) has a verdict of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "reference/log.h"
#include "reference/log_grammar.h"
#include "reference/sections.h"

namespace tarn::refdisc {

// The longest line read. The program's longest line is under 80 bytes (the
// disc-ID failure's line may carry what follows it on the console); 64 KiB
// leaves room for any debugger or kernel line while a file without line ends
// (an image, a dump) is refused after 64 KiB instead of being read whole.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;

// Reference digests of sections, result[k] for sections[k].
using Digester = std::function<std::vector<reference::Digest>(std::span<const reference::Section>)>;

struct Mismatch {
  std::int32_t iteration = 0;  // 0 to 9999
  std::size_t line = 0;        // 1-based line number of the offending line
  reference::Section section;  // the known section of that iteration
  std::string check;           // "section", "rand-digest", "disk-digest", "outcome"
  std::string expected, found;
};

struct ErrorLine {
  reference::LineKind kind;
  std::size_t line = 0;
  std::int64_t value = 0;
  std::int32_t iteration = -1;  // -1 outside the stress loop
  reference::Phase phase = reference::Phase::kStartup;
  reference::Section section;  // the known section of that iteration
};

// The first line that the program cannot print where it stands.
struct Violation {
  std::size_t line = 0;
  std::string expected;   // what the program prints there
  std::string found;      // the line as read, shortened and escaped
  bool too_long = false;  // the line is longer than kMaxLineBytes: no log of the test at all
};

struct CheckReport {
  std::size_t lines = 0;
  bool test_log = false;  // any line of the test at all
  std::optional<Violation> violation;
  std::size_t iterations_seen = 0;
  std::size_t iterations_matched = 0;
  std::optional<Mismatch> first_mismatch;
  std::vector<ErrorLine> errors;  // the first kErrorsKept of them
  std::size_t errors_total = 0;
  std::map<reference::LineKind, std::size_t> error_counts;
  std::size_t stray_lines = 0;
  std::vector<std::size_t> first_stray;  // line numbers of the first few stray lines
  bool complete = false;
  reference::Verdict verdict = reference::Verdict::kNone;
  reference::LineKind decided_by = reference::LineKind::kUnknown;

  static constexpr std::size_t kErrorsKept = 100000;

  // A genuine, complete run that ended PASSED with every iteration matched.
  bool ran_through() const {
    return test_log && !violation && complete && verdict == reference::Verdict::kPassed &&
           iterations_seen == reference::kIterations &&
           iterations_matched == reference::kIterations && !first_mismatch;
  }
  // ... and not one error line: the only run that passes.
  bool passed() const { return ran_through() && errors_total == 0; }
  bool passed_with_errors() const { return ran_through() && errors_total != 0; }
  // kExitOk for a passing run (or, when allowed, one that passed with error
  // lines), kExitDataErr for text that is not a genuine log of the test,
  // else kExitTestFailed.
  int status(bool allow_drive_errors = false) const {
    if (!test_log || violation) return kExitDataErr;
    return passed() || (allow_drive_errors && passed_with_errors()) ? kExitOk : kExitTestFailed;
  }
};

// Reads a log piece by piece (pieces of any size, cut anywhere).
class LogChecker {
 public:
  explicit LogChecker(Digester digester = {});
  ~LogChecker();
  LogChecker(const LogChecker&) = delete;
  LogChecker& operator=(const LogChecker&) = delete;

  // Returns false once the rest of the text cannot change the report (a line
  // longer than kMaxLineBytes): stop reading then.
  bool feed(std::string_view text);
  // The text has ended: checks what was read.
  CheckReport finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

CheckReport check_log(std::string_view text, const Digester& digester = {});

}  // namespace tarn::refdisc
