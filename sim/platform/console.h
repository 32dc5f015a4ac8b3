// The debugger console: each text the program hands over (one batch) goes to
// the sinks it was given (the front end's standard output unless quiet, the
// log file), to the trace, and to an observer that tests use to see how the
// text was cut.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/platform/context.h"
#include "sim/platform/host.h"

namespace tarn::platform {

class Console {
 public:
  explicit Console(RunContext& run) : run_(run) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Adds a destination (not owned), in the order the text reaches them;
  // flush_each: every batch is flushed at once (the echo in real-time runs).
  void add_sink(TextSink& sink, bool flush_each = false) { sinks_.push_back({&sink, flush_each}); }
  void write(std::string_view batch);
  // The first failed write to a sink, as one line, or empty: the run ends at
  // its next safe point with an I/O error.
  std::string failure() const;
  void set_observer(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }
  // Closes every sink; false if any failed.
  bool close();

 private:
  RunContext& run_;
  struct Sink {
    TextSink* sink;
    bool flush_each;
  };
  std::vector<Sink> sinks_;
  std::function<void(std::string_view)> observer_;
};

}  // namespace tarn::platform
