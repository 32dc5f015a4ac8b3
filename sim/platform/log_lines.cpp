// The test's log lines, matched by their fixed texts and prefixes.
#include "sim/platform/log_lines.h"

#include <charconv>

namespace tarn::platform {
namespace {

// Sorts one console line into a LogLine kind by its text alone. classify_log_line tries the
// whole-line table first, then the iteration parser, the two digest prefixes and last the looser
// prefixes, and returns at the first that fits; a line that fits none is kForeign. Nothing is
// remembered between calls, so lines may be classified in any order.
bool digest_line(std::string_view line, std::string_view prefix) {
  // The exact length refuses a cut digest as well as trailing text: a 14-character prefix needs a
  // line of 46 characters.
  if (!line.starts_with(prefix) || line.size() != prefix.size() + 32) return false;
  for (char c : line.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Exact {
  std::string_view text;
  LogLine kind;
};

// Compared as whole lines, so even a trailing space or carriage return makes a line miss. No two
// texts are equal, so the order of the entries does not matter.
constexpr Exact kExact[] = {
    {"Stress tests starting in 10 seconds", LogLine::kStart},
    {"Can't create reply queue - exit", LogLine::kQueueError},
    {"Can't create sleep queue - exit", LogLine::kQueueError},
    {"(doSleep) Done sleeping.", LogLine::kSleep},
    {"*** Enabling AHB IO MEM ***", LogLine::kEnable},
    {"(DVDLowInit) TARN_Open succeeded", LogLine::kOpened},
    {"() Error: pathname does not exist", LogLine::kOpenError},
    {"(main) Error: connection limit has been reached", LogLine::kOpenError},
    {"(main) Error: calling thread lacks permission", LogLine::kOpenError},
    {"Running RNG forward.", LogLine::kReferenceWork},
    {"Generating random sequence", LogLine::kReferenceWork},
    {"Strings matched", LogLine::kMatched},
    {"Strings differ", LogLine::kDiffer},
    {"(dvd_main) Exiting normally (PASSED)", LogLine::kPassed},
    {"do_read_stress failed", LogLine::kStressFailed},
    {"Read Disk ID FAILED - exiting!!!", LogLine::kDiscIdFailed},
    {"Receive error on replyQueue", LogLine::kError},
    {"(Error: disk section not a multiple of 32", LogLine::kError},
    {"Error: disk offset is not word aligned", LogLine::kError},
    {"Error: length is not a multiple of 32", LogLine::kError},
    {"(fillBufWithRandom) Error: numBytes is not a multiple of 4", LogLine::kError},
};

}  // namespace

bool parse_iteration_line(std::string_view line, int64_t* iteration) {
  constexpr std::string_view kPrefix = "Iteration ";
  if (!line.starts_with(kPrefix)) return false;
  const char* p = line.data() + kPrefix.size();
  const char* end = line.data() + line.size();
  int64_t i = 0;
  // from_chars stops at the first non-digit and reports a missing or overflowing number.
  // "Iteration 12: Reading 64 bytes from offset 0" gives 12 and leaves the rest from the colon on.
  // The output is written only once that rest fits too.
  const auto r = std::from_chars(p, end, i);
  if (r.ec != std::errc()) return false;
  const std::string_view rest(r.ptr, static_cast<size_t>(end - r.ptr));
  if (!rest.starts_with(": Reading ") || rest.find(" bytes from offset ") == std::string_view::npos)
    return false;
  *iteration = i;
  return true;
}

LogLine classify_log_line(std::string_view line) {
  for (const Exact& e : kExact) {
    if (line == e.text) return e.kind;
  }
  int64_t iteration;
  if (parse_iteration_line(line, &iteration)) return LogLine::kIteration;
  if (digest_line(line, "Disk MD5 Sum: ")) return LogLine::kDiscDigest;
  if (digest_line(line, "Rand MD5 Sum: ")) return LogLine::kRandDigest;
  if (line.starts_with("(doSleep) Sleeping for ")) return LogLine::kSleep;
  if (line.starts_with("ERROR - ")) return LogLine::kError;
  // Only the two ends are compared; what stands between the brackets is not checked.
  if (line.starts_with("exit(") && line.ends_with(") called")) return LogLine::kExit;
  return LogLine::kForeign;
}

}  // namespace tarn::platform
