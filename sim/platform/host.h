// What the model takes from the machine it runs on, as small interfaces the
// front end fills in: the pacing of virtual time by the wall clock, where the
// console's text is echoed, and which standard streams are terminals. The
// model itself never sleeps, writes to standard output or asks isatty; the
// real sides are in host_real.h, tests give recording fakes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::platform {

// Pacing for --realtime: called each time virtual time advances.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // Returns once the wall clock has reached `us` microseconds since the
  // start of the run (or at once if the run must stop).
  virtual void wait_until(uint64_t us) = 0;
};

// A destination of the console's text (standard output, the log file).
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

// Which standard streams are terminals, as the front end found them.
struct Terminal {
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
  // Text on standard output may show on the terminal: it is one, or a pipe
  // or socket (e.g. into tee), not a file.
  bool stdout_may_reach_terminal = false;
};

struct Host {
  Pacer* pacer = nullptr;           // null: virtual time is not paced
  TextSink* console_out = nullptr;  // the console's echo; null: none
  Terminal terminal;                // default: no terminal anywhere
};

}  // namespace tarn::platform
