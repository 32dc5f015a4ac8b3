// The debugger console: each text the program hands over (one batch) goes to
// standard output as it arrives (unless quiet), to the log file, to the
// trace, and to an observer that tests use to see how the text was cut.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "hostio/output_file.h"
#include "sim/platform/context.h"

namespace tarn::platform {

class Console {
 public:
  Console(RunContext& run, bool quiet, bool flush_each)
      : run_(run), quiet_(quiet), flush_each_(flush_each) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool open_log(const std::string& path, std::string* error);
  void write(std::string_view batch);
  // The first failed write to standard output or the log, as one line, or
  // empty: the run ends at its next safe point with an I/O error.
  std::string failure() const;
  void set_observer(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }
  // Flushes standard output and closes the log; false if either failed.
  bool close();

 private:
  RunContext& run_;
  bool quiet_;
  bool flush_each_;
  hostio::OutputStream out_;
  hostio::OutputStream log_;
  std::function<void(std::string_view)> observer_;
};

}  // namespace tarn::platform
