// The device model behind Platform: it holds the kernel (kernel.h: queues,
// timers, descriptors, the kernel calls and the event loop), the drive, the
// console and the bus registers (bus.h), and serves the rest itself:
// building it from the options (platform_impl.cpp), semihosting
// (semihosting.cpp), and the end of the run and its report (run_end.cpp).
// What it needs of the host (pacing, the console's echo, the terminal) it is
// given.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hostio/output_file.h"
#include "sim/platform/bus.h"
#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/drive.h"
#include "sim/platform/host_real.h"
#include "sim/platform/kernel.h"
#include "sim/platform/monitor.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

class PlatformImpl final : public Platform, Kernel::Control {
 public:
  static constexpr uint32_t kWrite0Max = 4096;  // longest SYS_WRITE0 text taken

  PlatformImpl(const PlatformOptions& options, const Host& host)
      : options_(options),
        host_(host),
        run_(options.realtime ? host.pacer : nullptr, options.lenient),
        bus_(run_.trace),
        kernel_(run_, *this),
        console_(run_),
        // A trace on standard error would mix with the progress line.
        monitor_(run_.clock, options.iterations,
                 progress_shown(options.progress, host.terminal) &&
                     !(!options.trace.empty() && options.trace_file.empty()),
                 !options.quiet && host.terminal.stdout_may_reach_terminal),
        host_start_(std::chrono::steady_clock::now()) {}

  bool init(int* status, std::string* error);

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                         GuestMemory& mem) override {
    return kernel_.call(number, args, mem);
  }
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override;
  void cpu_progress(uint64_t instructions) override;
  uint32_t bus_read(uint32_t addr) override { return bus_.read(addr); }
  void bus_write(uint32_t addr, uint32_t value) override { bus_.write(addr, value); }
  void end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) override;
  RunEnd end() const override { return end_; }
  bool between_lines() const override { return monitor_.at_line_start(); }
  void observe_console(std::function<void(std::string_view)> observer) override {
    console_.set_observer(std::move(observer));
  }
  uint64_t now_us() const override { return run_.clock.now(); }
  int finish(const CpuFigures& figures) override;
  int exit_status() const override;

 private:
  // Kernel::Control. A safe point: true if the run has ended or must end
  // now (a stop signal arrived, or an output failed), after ending it.
  CallResult stop(RunEnd why, std::string diagnosis) override;
  bool must_stop() override;
  bool bus_enabled() const override { return bus_.drive_enabled(); }
  void console_text(std::string_view text, CallResult* result);

  PlatformOptions options_;
  Host host_;
  RunContext run_;
  std::optional<DiscDrive> drive_;
  BusRegisters bus_;
  Kernel kernel_;
  StreamSink log_;  // --log; before console_, which writes to it until closed
  Console console_;
  Monitor monitor_;
  hostio::AtomicOutput report_;
  std::chrono::steady_clock::time_point host_start_;

  uint64_t semihost_calls_ = 0;
  std::string text_;

  // The modelled CPU clock: instructions told so far and the whole
  // microseconds of program time they have added to the clock.
  uint64_t cpu_instructions_ = 0;
  uint64_t cpu_us_ = 0;

  RunEnd end_ = RunEnd::kRunning;
  int32_t end_detail_ = 0;
  std::string diagnosis_;
};

}  // namespace tarn::platform
