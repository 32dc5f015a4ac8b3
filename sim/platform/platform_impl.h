// The device model behind Platform, shared by the files that implement it:
// building it from the options (platform_impl.cpp), the kernel calls and the
// event loop of virtual time (kernel_calls.cpp), semihosting (semihosting.cpp),
// the bus register (bus.cpp), and the end of the run (run_end.cpp). What it
// needs of the host (pacing, the console's echo, the terminal) it is given.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hostio/output_file.h"
#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/drive.h"
#include "sim/platform/host_real.h"
#include "sim/platform/kernel_call_table.h"
#include "sim/platform/kernel_objects.h"
#include "sim/platform/monitor.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

class PlatformImpl final : public Platform {
 public:
  static constexpr uint32_t kWrite0Max = 4096;  // longest SYS_WRITE0 text taken

  PlatformImpl(const PlatformOptions& options, const Host& host)
      : options_(options),
        host_(host),
        run_(options.realtime ? host.pacer : nullptr, options.lenient),
        console_(run_),
        timers_(run_),
        // A trace on standard error would mix with the progress line.
        monitor_(run_.clock, options.iterations,
                 progress_shown(options.progress, host.terminal) &&
                     !(!options.trace.empty() && options.trace_file.empty()),
                 !options.quiet && host.terminal.stdout_may_reach_terminal),
        host_start_(std::chrono::steady_clock::now()) {}

  bool init(int* status, std::string* error);

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                         GuestMemory& mem) override;
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override;
  void cpu_progress(uint64_t instructions) override;
  uint32_t bus_read(uint32_t addr) override;
  void bus_write(uint32_t addr, uint32_t value) override;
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
  CallResult receive(int32_t queue, uint32_t slot, uint32_t flags, GuestMemory& mem);
  CallResult open(uint32_t path, int32_t mode, GuestMemory& mem);
  CallResult disc_call(bool async, std::span<const uint32_t> a, GuestMemory& mem);
  CallResult create_queue(uint32_t storage, int32_t entries, GuestMemory& mem);
  CallResult create_timer(uint32_t delay, uint32_t period, int32_t queue, uint32_t message);
  void run_next_event(GuestMemory& mem);
  void post(const Posting& posting, GuestMemory& mem);
  CallResult stop(RunEnd why, std::string diagnosis);
  // A safe point: true if the run has ended or must end now (a stop signal
  // arrived, or an output failed), after ending it.
  bool must_stop();
  void console_text(std::string_view text, CallResult* result);

  PlatformOptions options_;
  Host host_;
  RunContext run_;
  std::optional<DiscDrive> drive_;
  MessageQueues queues_;
  Descriptors descriptors_;
  Timers timers_;
  std::vector<EventModel*> event_models_;  // the timers, then the drive
  StreamSink log_;  // --log; before console_, which writes to it until closed
  Console console_;
  Monitor monitor_;
  hostio::AtomicOutput report_;
  std::chrono::steady_clock::time_point host_start_;

  std::array<uint64_t, kKernelCallCount> calls_{};
  uint64_t unknown_calls_ = 0;
  uint64_t semihost_calls_ = 0;
  uint64_t messages_dropped_ = 0;
  int32_t priority_ = -1;
  uint32_t bus_enable_ = 0;
  std::string text_;

  // The modelled CPU clock: instructions told so far and the whole
  // microseconds of program time they have added to the clock.
  uint64_t cpu_instructions_ = 0;
  uint64_t cpu_us_ = 0;

  // The last timer request, for a deadlock diagnosis.
  struct {
    bool made = false;
    uint64_t time = 0;
    int32_t queue = -1, result = 0;
    const Fault* fault = nullptr;
  } last_timer_;

  RunEnd end_ = RunEnd::kRunning;
  int32_t end_detail_ = 0;
  std::string diagnosis_;
};

}  // namespace tarn::platform
