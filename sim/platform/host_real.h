// The real sides of the model's host seams (host.h), used by the front end:
// a pacer that sleeps, a text sink over a standard stream or a file, and the
// terminal found by asking the standard streams.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "common/result.h"
#include "hostio/output_file.h"
#include "sim/platform/host.h"

namespace tarn::platform {

// Sleeps until the wall clock, counted from construction, has caught up with
// virtual time; a stop signal cuts the sleep short (the run then ends at its
// next safe point).
class WallClockPacer final : public Pacer {
 public:
  WallClockPacer() : start_(std::chrono::steady_clock::now()) {}
  void wait_until(uint64_t us) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// A sink over hostio::OutputStream: an attached standard stream or an
// output file opened (and checked) by path.
class StreamSink final : public TextSink {
 public:
  StreamSink() = default;
  StreamSink(std::FILE* file, const std::string& what) { out_.attach(file, what); }
  // Opens an output file by path (73 if it cannot be one).
  Result<void> open(const std::string& path, const std::string& what) {
    return out_.open(path, what);
  }

  // Once closed, further text is dropped.
  void write(std::string_view text) override {
    if (out_.is_open()) out_.write(text);
  }
  void flush() override {
    if (out_.is_open()) out_.flush();
  }
  std::string failure() const override { return out_.failed() ? out_.failure() : std::string(); }
  bool close() override { return out_.close(); }

 private:
  hostio::OutputStream out_;
};

// The terminal as the standard streams of this process show it.
Terminal probe_terminal();

}  // namespace tarn::platform
