// The progress line on a terminal: one line at the bottom of standard error,
// rewritten in place, never wider than the terminal (a wider text is cut). Its text is refreshed at
// most every `interval`; other output that shares the terminal clears it first (hide) and draws it
// again after a complete line (redraw), so it stays on screen while the output scrolls above it.
// The caller decides whether it is drawn at all (usually only when standard error is a terminal).
// It is written through the command's messages; the signal clean-up knows whether it is on screen.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "hostio/message.h"

namespace tarn::hostio {

// When a command draws its progress line (--progress=WHEN): auto, only when
// standard error is a terminal.
enum class ProgressMode { kAuto, kAlways, kNever };

// Whether a command draws its progress line in this mode.
constexpr bool progress_wanted(ProgressMode mode, bool stderr_is_terminal) {
  return mode == ProgressMode::kAlways || (mode == ProgressMode::kAuto && stderr_is_terminal);
}

class ProgressLine {
 public:
  ProgressLine(Messages& messages, bool enabled, std::chrono::milliseconds interval);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  static bool stderr_is_terminal();
  // Whether text on standard output may show on the terminal too: it is
  // the terminal, or a pipe or socket (e.g. into tee), not a file.
  static bool stdout_may_reach_terminal();
  // Standard error's width in columns, or 0 when it is no terminal.
  static std::size_t columns();

  bool enabled() const { return enabled_; }
  bool shown() const { return shown_; }
  // Shows the line, asking `text` for a new text when the interval has
  // passed (or nothing was shown yet); otherwise the last text.
  void update(const std::function<std::string()>& text);
  // Clears the line from the terminal (before other output).
  void hide();
  // Clears it for good: nothing is drawn again.
  void finish();

 private:
  void draw();

  Messages& messages_;
  bool enabled_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  bool has_text_ = false;
  bool shown_ = false;
  std::string text_;
};

}  // namespace tarn::hostio
