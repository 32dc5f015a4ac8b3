// What the model takes from the machine it runs on, as small interfaces the
// front end fills in: the pacing of virtual time by the wall clock, where the
// console's text is echoed and copied and where the trace goes, where the
// progress line is drawn, whether the run is asked to stop, the wall clock,
// and which standard streams are terminals. The model itself never sleeps,
// opens an output, writes to standard output or error, reads the stop
// signal or the time, or asks isatty; the real sides are in
// sim/front_end/host_real.h, tests give recording fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::hostio {
class InputRegistry;
}

namespace tarn::platform {

// Pacing for --realtime: called each time virtual time advances.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // Returns once the wall clock has reached `us` microseconds since the
  // start of the run (or at once if the run must stop).
  virtual void wait_until(uint64_t us) = 0;
};

// A destination of the console's text or the trace (standard output or
// error, a file the front end opened).
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Write and flush keep the first failure; failure() is it as one line
  // ("standard output: write failed: ..."), or empty.
  virtual void write(std::string_view text) = 0;
  virtual void flush() = 0;
  virtual std::string failure() const = 0;
  // Flushes and releases the destination; false if any write failed.
  virtual bool close() = 0;
};

// Where the run's status goes: the progress line at the bottom of the
// terminal, which the model draws, and the messages of the end of the run
// (the diagnosis, a failed output, the summary line), which the front end
// says. The real one is standard error.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Draws the progress line in place of the one shown; a text wider than
  // the terminal is cut.
  virtual void show_progress(std::string_view text) = 0;
  // Clears the progress line, if one is shown, before other text takes its
  // place on the terminal or at the end of the run.
  virtual void clear_progress() = 0;
  // The terminal's width, which the progress line's text is fitted to; 0
  // when it is not known.
  virtual std::size_t columns() const = 0;
  // Writes a message (whole lines); never fails the caller.
  virtual void say(std::string_view text) = 0;
  // Known before any message is written: they all reach nobody (standard
  // error was closed when the command started).
  virtual bool unreachable() const = 0;
  // Whether a message could not be written.
  virtual bool failed() const = 0;
};

// Whether the run is asked to stop from outside; the model asks at its safe
// points.
class StopSource {
 public:
  virtual ~StopSource() = default;
  // The signal that asked the run to stop (SIGINT, ...), or 0.
  virtual int stop_signal() const = 0;
};

// The host's own time: the run's host time in the summary and report, the
// progress line's rate and time left.
class WallClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WallClock() = default;
  virtual time_point now() const = 0;
};

// Which standard streams are terminals, as the front end found them.
struct Terminal {
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
  // Text on standard output may show on the terminal: it is one, or a pipe
  // or socket (e.g. into tee), not a file.
  bool stdout_may_reach_terminal = false;
};

struct Host {
  Pacer* pacer = nullptr;            // null: virtual time is not paced
  TextSink* console_out = nullptr;   // the console's echo; null: none
  Terminal terminal;                 // default: no terminal anywhere
  StatusSink* status = nullptr;      // null: the status goes nowhere
  const StopSource* stop = nullptr;  // null: nothing asks the run to stop
  const WallClock* wall = nullptr;   // null: a clock that stands still
  // The command's inputs, which no output may be (hostio/input_file.h); the
  // model notes its own there. Null: the model keeps them to itself.
  hostio::InputRegistry* inputs = nullptr;
  TextSink* trace_out = nullptr;  // where the trace goes (a file, standard error); null: nowhere
  TextSink* log_out = nullptr;    // the console's copy (--log); null: none
};

// What a Host without them gets: a status that goes nowhere, no stop, and a
// wall clock standing still at its epoch (a host time of 0).
StatusSink& no_status();
const StopSource& no_stop();
const WallClock& still_clock();

}  // namespace tarn::platform
