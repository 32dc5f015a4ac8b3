// See progress_line.h.
#include "hostio/progress_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostio/signals.h"

namespace tarn::hostio {

ProgressLine::ProgressLine(Messages& messages, bool enabled, std::chrono::milliseconds interval)
    : messages_(messages), enabled_(enabled), interval_(interval) {}

ProgressLine::~ProgressLine() { finish(); }

bool ProgressLine::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool ProgressLine::stdout_may_reach_terminal() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  return ::isatty(STDOUT_FILENO) == 1 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::size_t ProgressLine::columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ProgressLine::update(const std::function<std::string()>& text) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!has_text_ || now - last_ >= interval_) {
    text_ = text();
    has_text_ = true;
    last_ = now;
  } else if (shown_) {
    return;  // on screen with the latest text
  }
  draw();
}

void ProgressLine::draw() {
  // One column short of the width: a line that fills the last column wraps
  // on some terminals and leaves a copy behind.
  const std::size_t width = columns();
  const std::string_view whole = text_;
  const std::string_view text = width ? whole.substr(0, width - 1) : whole;
  // Appended rather than "\r" + text: GCC 12 at -O3 warns falsely
  // (-Wrestrict) on a literal plus a temporary string.
  std::string line = "\r";
  line += text;
  line += "\033[K";
  messages_.say(line);
  shown_ = true;
  set_progress_on_screen(true);
}

void ProgressLine::hide() {
  if (!shown_) return;
  messages_.say("\r\033[K");
  shown_ = false;
  set_progress_on_screen(false);
}

void ProgressLine::finish() {
  hide();
  enabled_ = false;
}

}  // namespace tarn::hostio
