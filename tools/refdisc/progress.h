// Progress of long work on standard error, by default only when it is a
// terminal: "what: done of total MB (pct%)  rate MB/s  ETA h:mm:ss",
// rewritten in place at most ten times a second and cleared at the end (the line itself is hostio's
// ProgressLine, which a signal that ends the command also clears).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "hostio/progress_line.h"

namespace tarn::refdisc {

using hostio::ProgressMode;

class Progress {
 public:
  // `enabled` false makes every call a no-op (use stderr_is_terminal()).
  // The line is written through `messages`.
  Progress(hostio::Messages& messages, std::string what, std::uint64_t total, bool enabled);
  void update(std::uint64_t done);

  static bool stderr_is_terminal() { return hostio::ProgressLine::stderr_is_terminal(); }
  // Whether a command with this mode draws the line.
  static bool wanted(ProgressMode mode);

 private:
  std::string what_;
  std::uint64_t total_;
  hostio::ProgressLine line_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tarn::refdisc
