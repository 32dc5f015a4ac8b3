// Checking a console log of the test against what the host knows of it.
//
// One pass over the lines (reference/log.h) groups them by iteration: the
// iteration line, the error lines that follow it, the two digests and the
// outcome. Then the reference digests of the sections seen are computed at
// once (a seam: the default generates the stream prefix once and digests on
// all cores) and every iteration is checked in order:
//   - its number follows the previous one, and its size and offset are those
//     of the known sequence;
//   - "Rand MD5 Sum" equals the reference digest (else the device's generator
//     or MD5 is wrong, or the log was altered);
//   - "Disk MD5 Sum" equals the reference digest (else the drive returned
//     other data);
//   - the outcome line agrees with the two printed digests.
// An iteration passes all four to count as matched. Error lines are
// attributed to their iteration (or to the disc-ID read or start-up before
// the first one). The log is complete when it holds the line that ends the
// run; a complete passing run has 10000 matched iterations and the PASSED
// line, and nothing contradicting them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference/log.h"
#include "reference/sections.h"

namespace tarn::refdisc {

// Reference digests of sections, result[k] for sections[k].
using Digester = std::function<std::vector<reference::Digest>(std::span<const reference::Section>)>;

struct Mismatch {
  std::int32_t iteration = 0;      // the iteration expected at that place in the log
  std::size_t line = 0;            // 1-based line number of the offending line
  reference::Section section;      // the known section of that iteration
  std::string check;               // "iteration", "section", "rand-digest", "disk-digest", "outcome", "missing"
  std::string expected, found;
};

struct ErrorLine {
  reference::LineKind kind;
  std::size_t line = 0;
  std::int64_t value = 0;
  std::int32_t iteration = -1;  // -1 outside the stress loop
  reference::Phase phase = reference::Phase::kStartup;
  reference::Section section;   // the iteration's section as printed
};

struct Problem {
  std::size_t line = 0;
  std::string text;
};

struct CheckReport {
  std::size_t lines = 0;
  bool test_log = false;  // any line of the test at all
  std::size_t iterations_seen = 0;
  std::size_t iterations_matched = 0;
  std::optional<Mismatch> first_mismatch;
  std::vector<ErrorLine> errors;
  std::size_t stray_lines = 0;
  std::vector<std::size_t> first_stray;  // line numbers of the first few stray lines
  std::vector<Problem> problems;         // lines out of place
  bool complete = false;
  reference::Verdict verdict = reference::Verdict::kNone;
  reference::LineKind decided_by = reference::LineKind::kUnknown;

  bool passed() const {
    return complete && verdict == reference::Verdict::kPassed && iterations_seen == reference::kIterations &&
           iterations_matched == reference::kIterations && !first_mismatch && problems.empty();
  }
  // 0 for a complete passing run, 65 for text that is not a log of the test, else 1.
  int status() const { return !test_log ? 65 : passed() ? 0 : 1; }
};

CheckReport check_log(std::string_view text, const Digester& digester = {});

}  // namespace tarn::refdisc
