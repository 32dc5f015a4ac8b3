// The text sink over a file or a standard stream: the front end gives the
// model standard output and error, the --log file and the --trace-file
// through them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/result.h"
#include "hostio/output_file.h"
#include "sim/platform/host.h"

namespace tarn::platform {

// A sink over hostio::OutputStream: an attached standard stream or an
// output file opened (and checked) by path.
class StreamSink final : public TextSink {
 public:
  StreamSink() = default;
  StreamSink(std::FILE* file, const std::string& what) { out_.attach(file, what); }
  // Opens an output file by path (73 if it cannot be one).
  Result<void> open(const hostio::InputRegistry& inputs, const std::string& path,
                    const std::string& what) {
    return out_.open(inputs, path, what);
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

}  // namespace tarn::platform
