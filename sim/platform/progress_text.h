// The text of the run's progress line, in the manner of fio's: iterations
// done of the total with the percentage, the rate and the time left in host
// time, and the device time the run has reached, e.g.
//
//   33/300 iterations  11%  12.3/s  ETA 0:00:21  device 0:01:18
//
// While the debugger holds the program, the rate and ETA give way to "stopped
// in the debugger". Fields are dropped from the right until the text fits the
// terminal's width, so the line never wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn::platform {

struct ProgressFigures {
  uint64_t done = 0;       // iterations completed (matched)
  uint64_t total = 0;      // the run's iterations: 10000, or --iterations N
  double running_s = 0;    // host time the program has run, stopped time left out
  uint64_t device_us = 0;  // virtual time reached
  bool stopped = false;    // held by the debugger
};

// width: the terminal's columns (0: no limit); the text is shorter than it.
std::string progress_text(const ProgressFigures& f, std::size_t width);

// "1:02:03", "0:00:21": hours, minutes, seconds.
std::string clock_time(double seconds);

}  // namespace tarn::platform
