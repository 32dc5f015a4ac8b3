// The kernel: message queues, timers and the descriptors of "/dev/di", the
// dispatch of the program's kernel calls to them and to the drive, and the
// event loop of virtual time (kernel_calls.cpp). It owns its objects and
// tallies; the end of the run belongs to the run's bookkeeping (run_record.h),
// which it asks through Control. It reads the bus registers only to trace
// whether Open found the drive's bus enabled.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/platform/bus.h"
#include "sim/platform/context.h"
#include "sim/platform/drive.h"
#include "sim/platform/kernel_call_table.h"
#include "sim/platform/kernel_objects.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

class Kernel {
 public:
  // What the kernel asks of the run that holds it.
  class Control {
   public:
    // A safe point: true if the run has ended or must end now.
    virtual bool must_stop() = 0;
    // Ends the run (the first end counts); the call then stops the CPU.
    virtual CallResult stop(RunEnd why, std::string diagnosis) = 0;

   protected:
    ~Control() = default;
  };

  Kernel(RunContext& run, Control& control, const BusRegisters& bus)
      : run_(run), control_(control), bus_(bus), timers_(run) {}

  // The drive the disc calls go to; given once, before any call.
  void attach(DiscDrive& drive) {
    drive_ = &drive;
    event_models_ = {&timers_, &drive};
  }

  CallResult call(uint32_t number, std::span<const uint32_t> args, GuestMemory& mem);

  // Tallies for the report.
  uint64_t calls(uint32_t number) const { return calls_[number]; }
  uint64_t unknown_calls() const { return unknown_calls_; }
  uint64_t messages_dropped() const { return messages_dropped_; }
  int32_t priority() const { return priority_; }
  // The timers' and the drive's pending events, in the order they will run.
  std::vector<PendingEvent> pending_events() const {
    std::vector<PendingEvent> out;
    for (const EventModel* m : event_models_) m->list_pending(out);
    std::stable_sort(out.begin(), out.end(), [](const PendingEvent& a, const PendingEvent& b) {
      return a.due_us < b.due_us;
    });
    return out;
  }

 private:
  CallResult receive(int32_t queue, uint32_t slot, uint32_t flags, GuestMemory& mem);
  CallResult open(uint32_t path, int32_t mode, GuestMemory& mem);
  CallResult disc_call(bool async, std::span<const uint32_t> a, GuestMemory& mem);
  CallResult create_queue(uint32_t storage, int32_t entries, GuestMemory& mem);
  CallResult create_timer(uint32_t delay, uint32_t period, int32_t queue, uint32_t message);
  void run_next_event(GuestMemory& mem);
  void post(const Posting& posting, GuestMemory& mem);

  RunContext& run_;
  Control& control_;
  const BusRegisters& bus_;
  DiscDrive* drive_ = nullptr;
  MessageQueues queues_;
  Descriptors descriptors_;
  Timers timers_;
  std::vector<EventModel*> event_models_;  // the timers, then the drive

  std::array<uint64_t, kKernelCallCount> calls_{};
  uint64_t unknown_calls_ = 0;
  uint64_t messages_dropped_ = 0;
  int32_t priority_ = -1;
  std::string path_;  // the path of the last Open

  // The last timer request, for a deadlock diagnosis.
  struct {
    bool made = false;
    uint64_t time = 0;
    int32_t queue = -1, result = 0;
    const Fault* fault = nullptr;
  } last_timer_;
};

}  // namespace tarn::platform
