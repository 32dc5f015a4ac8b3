// The device model behind Platform, as a composition of its parts: the
// kernel (kernel.h: queues, timers, descriptors, the kernel calls and the
// event loop), the devices it serves (the drive, the console, the bus
// registers of bus.h), semihosting (semihosting.h), the modelled CPU clock
// (cpu_clock.h) and the run's bookkeeping (run_record.h: the end of the run,
// the monitor and the run's facts). init (platform_impl.cpp) builds them from
// the options; the Platform interface is forwarded to them. What the parts
// need of the host (pacing, the console's echo and log, the trace's sink,
// the terminal) it is given.
#pragma once

#include <optional>
#include <string>

#include "hostio/input_file.h"
#include "sim/platform/bus.h"
#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/cpu_clock.h"
#include "sim/platform/drive.h"
#include "sim/platform/kernel.h"
#include "sim/platform/platform.h"
#include "sim/platform/run_record.h"
#include "sim/platform/semihosting.h"

namespace tarn::platform {

class PlatformImpl final : public Platform {
 public:
  PlatformImpl(const PlatformOptions& options, const Host& host)
      : inputs_(host.inputs ? *host.inputs : own_inputs_),
        options_(options),
        host_(host),
        run_(options.realtime ? host.pacer : nullptr, options.lenient),
        bus_(run_.trace),
        console_(run_),
        record_(options, host, run_, console_),
        semihosting_(run_, console_, record_),
        kernel_(run_, record_, bus_),
        cpu_clock_(run_.clock, options.cpu_mhz) {}

  // Builds the parts from the options; fails with the exit status and
  // message of the first option or file that is unusable.
  Result<void> init();

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                         GuestMemory& mem) override {
    return kernel_.call(number, args, mem);
  }
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override {
    return semihosting_.call(op, param, mem);
  }
  void cpu_progress(uint64_t instructions) override { cpu_clock_.progress(instructions); }
  uint32_t bus_read(uint32_t addr) override { return bus_.read(addr); }
  void bus_write(uint32_t addr, uint32_t value) override { bus_.write(addr, value); }
  void end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) override {
    record_.end_run(why, detail, diagnosis);
  }
  RunEnd end() const override { return record_.end(); }
  bool between_lines() const override { return record_.monitor().at_line_start(); }
  int stop_signal() const override { return host_.stop ? host_.stop->stop_signal() : 0; }
  void observe_console(std::function<void(std::string_view)> observer) override {
    console_.set_observer(std::move(observer));
  }
  uint64_t now_us() const override { return run_.clock.now(); }
  void debugger_stopped(bool stopped) override { record_.monitor().debugger_stopped(stopped); }
  RunFacts finish(const CpuFigures& figures) override;
  int exit_status() const override { return record_.exit_status(); }
  RunState run_state() const override;
  Result<void> add_fault(std::string_view text) override;
  Result<void> switch_trace(std::string_view categories, bool on) override;

 private:
  // What the kernel, semihosting, the drive and the CPU clock counted.
  ModelFigures model_figures() const;

  hostio::InputRegistry own_inputs_;  // for a host that gives none
  hostio::InputRegistry& inputs_;     // the disc and fault files it opened, and the command's
  PlatformOptions options_;
  Host host_;
  RunContext run_;
  std::optional<DiscDrive> drive_;  // made by init, once the disc is open
  BusRegisters bus_;
  Console console_;
  RunRecord record_;
  Semihosting semihosting_;
  Kernel kernel_;
  CpuClock cpu_clock_;
};

}  // namespace tarn::platform
