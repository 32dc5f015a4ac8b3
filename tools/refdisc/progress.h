// Progress of long work on standard error, by default only when it is a
// terminal: one line rewritten in place, at most ten times a second, cleared
// at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarn::refdisc {

// When the progress line is drawn (--progress=WHEN): auto, only on a terminal.
enum class ProgressMode { kAuto, kAlways, kNever };

class Progress {
 public:
  // `enabled` false makes every call a no-op (use stderr_is_terminal()).
  Progress(std::string what, std::uint64_t total, bool enabled);
  ~Progress();
  void update(std::uint64_t done);

  static bool stderr_is_terminal();
  // Whether a command with this mode draws the line.
  static bool wanted(ProgressMode mode);

 private:
  std::string what_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tarn::refdisc
