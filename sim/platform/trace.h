// The event trace: one line per event, to the host's sink for it (a file
// the front end opened, or standard error).
//
// Every line has the shape
//   t=<virtual microseconds> <category> <event> key=value ... [-> result]
// for example
//   t=10000000 kernel CreateTimer delay=10000000 period=0 queue=1 message=0xdeaddead -> 0
//   t=10000000 bus write addr=0x0d800074 value=0x00000001
//   t=10000042 disc IoctlAsync fd=0 request=0xa8 command=0x71 ... -> 0
//   t=10000300 disc complete request=0xa8 status=1 reply=0x...
//   t=10000310 console batch len=15 "Stress tests st"
//   t=10000310 fault fired status=2@read:1
//   t=10000310 kernel warning unknown call 55
// Addresses and message values are hexadecimal with 0x, counts decimal; texts
// are quoted with \n, \" , \\ and \xNN escapes. Categories are enabled
// one by one (--trace kernel,disc,console,bus,fault or all); callers test
// on() first so a disabled category costs no formatting.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/result.h"
#include "sim/platform/clock.h"
#include "sim/platform/host.h"

namespace tarn::platform {

enum class TraceCategory : unsigned { kKernel, kDisc, kConsole, kBus, kFault };

class Trace {
 public:
  explicit Trace(const VirtualClock& clock) : clock_(clock) {}
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // The mask of "kernel,disc,..." or "all"; an unknown category fails with
  // status 64.
  static Result<unsigned> parse(std::string_view list);
  // Enables the categories in mask, writing to `out` (null: the lines go
  // nowhere), which must outlive the trace.
  void start(unsigned mask, TextSink* out);
  // Changes the categories during the run.
  void set_mask(unsigned mask);
  unsigned mask() const { return mask_; }

  bool on(TraceCategory c) const { return (mask_ >> static_cast<unsigned>(c)) & 1u; }

  template <typename... Args>
  void line(TraceCategory c, fmt::format_string<Args...> format, Args&&... args) {
    if (!on(c)) return;
    buffer_.clear();
    fmt::format_to(std::back_inserter(buffer_), "t={} {} ", clock_.now(), name(c));
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    buffer_.push_back('\n');
    write(std::string_view(buffer_.data(), buffer_.size()));
  }

  // The first failed write, as one line, or empty.
  std::string failure() const { return out_ ? out_->failure() : std::string(); }
  // Flushes and closes the sink if the trace was ever on; false if a write
  // failed. Later lines are dropped.
  bool close();

  // A text as it appears in a trace line: quoted and escaped.
  static std::string quote(std::string_view text);
  static const char* name(TraceCategory c);

 private:
  void write(std::string_view text);

  const VirtualClock& clock_;
  unsigned mask_ = 0;
  TextSink* out_ = nullptr;
  bool used_ = false;    // some category was on: the sink is the trace's to close
  bool closed_ = false;  // by close: later lines are dropped
  fmt::memory_buffer buffer_;
};

}  // namespace tarn::platform
