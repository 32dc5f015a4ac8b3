// The kernel (kernel.h): the calls it serves, and the event loop of virtual
// time.
//
// Time advances only inside a blocking TARN_ReceiveMessage: the loop asks
// every event model (the timers, the drive) for its next event, advances the
// clock to the earliest and runs it, until the awaited queue holds a message.
// If no model has a pending event for that queue, nothing ever can post to
// it, and the run ends at once as a deadlock.
#include <fmt/format.h>

#include <algorithm>

#include "sim/platform/kernel.h"

namespace tarn::platform {
namespace {

// Routes the program's numbered calls to the queues, timers, descriptors and drive, and runs
// pending events while a receive waits. Kernel::call counts the call, asks Control whether the run
// must stop, and then passes the argument words on. Creating a queue or timer, receiving and
// opening consult the fault plan, which is keyed by the call's number and its running count. A
// waiting receive alternates between run_next_event, which moves the clock, and a fresh look at
// its queue. The drive must be attached before the first call.
constexpr uint32_t kPathMax = 64;
constexpr uint32_t kPollFlag = 1;  // ReceiveMessage flag: return kErrEmpty instead of waiting

CallResult ok(int32_t value) { return CallResult{static_cast<uint32_t>(value), false}; }

}  // namespace

CallResult Kernel::call(uint32_t number, std::span<const uint32_t> args, GuestMemory& mem) {
  // Counted before the handler runs, so a fault site includes the current call: the first
  // CreateTimer has count 1. The bound protects the array; larger numbers reach only the unknown
  // tally.
  if (number < kKernelCallCount) ++calls_[number];
  if (control_.must_stop()) return CallResult{static_cast<uint32_t>(kErrInvalid), true};
  // Missing words read as 0 and words past the eighth are ignored, so handlers can index a[0] to
  // a[7] without looking at the length.
  std::array<uint32_t, 8> a{};
  for (size_t i = 0; i < args.size() && i < a.size(); ++i) a[i] = args[i];
  const auto s = [&a](size_t i) { return static_cast<int32_t>(a[i]); };

  switch (number) {
    case TARN_CALL_DestroyThread:
      run_.trace.line(TraceCategory::kKernel, "DestroyThread thread={} arg={:#x}", s(0), a[1]);
      // Thread 0 is the only one accepted; another id gets an error and the run goes on.
      if (s(0) != 0) return ok(kErrInvalid);
      control_.stop(RunEnd::kThreadEnded, {});
      return CallResult{0, true};

    case TARN_CALL_SetThreadPriority: {
      // A refused request leaves priority_ as it was, which is -1 until a first request succeeds.
      const int32_t result = (s(0) == 0 && s(1) >= 0 && s(1) <= 127) ? 0 : kErrInvalid;
      if (result == 0) priority_ = s(1);
      run_.trace.line(TraceCategory::kKernel, "SetThreadPriority thread={} priority={} -> {}", s(0),
                      s(1), result);
      return ok(result);
    }

    case TARN_CALL_CreateMessageQueue:
      return create_queue(a[0], s(1), mem);
    case TARN_CALL_ReceiveMessage:
      return receive(s(0), a[1], a[2], mem);
    case TARN_CALL_CreateTimer:
      return create_timer(a[0], a[1], s(2), a[3]);

    case TARN_CALL_DestroyTimer: {
      const int32_t result = timers_.destroy(s(0));
      run_.trace.line(TraceCategory::kKernel, "DestroyTimer timer={} -> {}", s(0), result);
      return ok(result);
    }

    case TARN_CALL_Open:
      return open(a[0], s(1), mem);
    case TARN_CALL_Ioctl:
      return disc_call(false, a, mem);
    case TARN_CALL_IoctlAsync:
      return disc_call(true, a, mem);

    default:
      ++unknown_calls_;
      run_.trace.line(TraceCategory::kKernel, "warning unknown call {}", number);
      return ok(kErrInvalid);
  }
}

// A matching fault stands in for the whole call: its value is returned and no queue is made.
// Either way the call is traced with the result the program sees.
CallResult Kernel::create_queue(uint32_t storage, int32_t entries, GuestMemory& mem) {
  int32_t result;
  const FaultSite site{TARN_CALL_CreateMessageQueue, calls_[TARN_CALL_CreateMessageQueue]};
  if (Fault* f = run_.faults.match(FaultKind::kFail, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
  } else {
    result = queues_.create(storage, entries, mem);
  }
  run_.trace.line(TraceCategory::kKernel, "CreateMessageQueue storage=0x{:08x} entries={} -> {}",
                  storage, entries, result);
  return ok(result);
}

// The queue is checked here because MessageQueues::post later indexes by the stored id without a
// check. An injected fault comes first and hides a bad queue.
CallResult Kernel::create_timer(uint32_t delay, uint32_t period, int32_t queue, uint32_t message) {
  int32_t result;
  const FaultSite site{TARN_CALL_CreateTimer, calls_[TARN_CALL_CreateTimer]};
  // Noted before the outcome is known, so that refused and injected failures also appear in a
  // deadlock diagnosis; the result is filled in below.
  last_timer_ = {true, run_.clock.now(), queue, 0, nullptr};
  if (Fault* f = run_.faults.match(FaultKind::kFail, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
    last_timer_.fault = f;
  } else if (!queues_.valid(queue)) {
    result = kErrInvalid;
  } else {
    // The delay counts from the present virtual time: at t=1000 a delay of 500 asks for 1500.
    result = timers_.create(run_.due_at(run_.clock.now() + delay), period, queue, message);
  }
  last_timer_.result = result;
  run_.trace.line(TraceCategory::kKernel,
                  "CreateTimer delay={} period={} queue={} message={:#x} -> {}", delay, period,
                  queue, message, result);
  return ok(result);
}

// Waits for a message and stores it in the slot, returning 0. A receive fault is answered before
// the arguments are checked, and leaves the queue and the clock alone.
CallResult Kernel::receive(int32_t queue, uint32_t slot, uint32_t flags, GuestMemory& mem) {
  const auto done = [&](int32_t result, uint32_t message) {
    run_.trace.line(TraceCategory::kKernel,
                    "ReceiveMessage queue={} slot=0x{:08x} flags={:#x} message={:#x} -> {}", queue,
                    slot, flags, message, result);
    return ok(result);
  };
  const FaultSite site{TARN_CALL_ReceiveMessage, calls_[TARN_CALL_ReceiveMessage]};
  if (Fault* f = run_.faults.match(FaultKind::kReceiveFail, site)) {
    run_.fire(*f);
    return done(static_cast<int32_t>(f->value), 0);
  }
  uint32_t word = 0;
  // Writing the slot's own word back proves it writable without changing it. Doing so before the
  // wait means a bad slot fails without running events or taking a message.
  if (!queues_.valid(queue) || slot % 4 != 0 || !mem.read_word(slot, word) ||
      !mem.write_word(slot, word)) {
    return done(kErrInvalid, 0);
  }
  while (queues_.empty(queue)) {
    // A poll returns before an event is run, so polling an empty queue does not advance time.
    if (flags & kPollFlag) return done(kErrEmpty, 0);
    // Asked again on each round, because an event just run may have been the last one aimed at
    // this queue: a one-shot timer disarms when it fires, even if its post is refused.
    if (std::none_of(event_models_.begin(), event_models_.end(),
                     [queue](const EventModel* m) { return m->targets(queue); })) {
      std::string timer_note = "no timer was created";
      if (last_timer_.made) {
        timer_note = fmt::format("last timer: CreateTimer queue={} at t={} -> {}",
                                 last_timer_.queue, last_timer_.time, last_timer_.result);
        if (last_timer_.fault) timer_note += fmt::format(" (fault {})", last_timer_.fault->text);
      }
      std::string diagnosis = fmt::format(
          "deadlock at t={}: ReceiveMessage on queue {} waits for a message nothing can post; {}; "
          "{}",
          run_.clock.now(), queue, drive_->last_request_note(), timer_note);
      run_.trace.line(TraceCategory::kKernel, "deadlock queue={}", queue);
      return control_.stop(RunEnd::kDeadlock, std::move(diagnosis));
    }
    // Each event is followed by another check here if the queue is still empty, so a long wait can
    // be ended between events.
    if (control_.must_stop()) return CallResult{static_cast<uint32_t>(kErrInvalid), true};
    run_next_event(mem);
  }
  uint32_t message = 0;
  if (!queues_.take(queue, &message, mem) || !mem.write_word(slot, message)) {
    return done(kErrInvalid, 0);
  }
  return done(0, message);
}

// Runs the one earliest event across the models. The comparison is strict, so when neither event
// is earlier, the timers win over the drive, as they come first in event_models_.
void Kernel::run_next_event(GuestMemory& mem) {
  EventModel* first = nullptr;
  Due due;
  for (EventModel* m : event_models_) {
    const Due d = m->next_event();
    if (d < due) {
      due = d;
      first = m;
    }
  }
  if (!first) return;  // the caller checked that some event will post
  // The clock moves first so that the event runs at its own due time.
  run_.clock.advance_to(due.time);
  post(first->run_event(mem), mem);
}

// A refused message is counted and traced but not kept for another try, and the event that sent it
// is not undone.
void Kernel::post(const Posting& posting, GuestMemory& mem) {
  const MessageQueues::Post r = queues_.post(posting.queue, posting.message, mem);
  if (r == MessageQueues::Post::kPosted) return;
  ++messages_dropped_;
  run_.trace.line(TraceCategory::kKernel, "warning {} message={:#x} refused by queue {}: {}",
                  posting.source, posting.message, posting.queue,
                  r == MessageQueues::Post::kFull ? "full" : "storage not writable");
}

CallResult Kernel::open(uint32_t path_addr, int32_t mode, GuestMemory& mem) {
  path_.clear();
  int32_t result;
  const FaultSite site{TARN_CALL_Open, calls_[TARN_CALL_Open]};
  // Read even when a fault will decide the result, so the trace can show the path. On failure the
  // trace prints the address instead.
  const bool readable = mem.read_string(path_addr, kPathMax, path_);
  if (Fault* f = run_.faults.match(FaultKind::kOpen, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
  } else if (!readable) {
    // The order decides which error is seen: a wrong path with a nonzero mode gives kErrNoPath,
    // not kErrPermission.
    result = kErrInvalid;
  } else if (path_ != "/dev/di") {
    result = kErrNoPath;
  } else if (mode != 0) {
    result = kErrPermission;
  } else {
    result = descriptors_.open();
  }
  run_.trace.line(TraceCategory::kKernel, "Open path={} mode={} ahb={} -> {}",
                  readable ? Trace::quote(path_) : fmt::format("0x{:08x}?", path_addr), mode,
                  bus_.drive_enabled() ? 1 : 0, result);
  return ok(result);
}

CallResult Kernel::disc_call(bool async, std::span<const uint32_t> a, GuestMemory& mem) {
  DiscCall call;
  call.fd = static_cast<int32_t>(a[0]);
  call.request = a[1];
  call.in = a[2];
  call.in_len = a[3];
  call.out = a[4];
  call.out_len = a[5];
  // Only the asynchronous form has a reply queue and message; for a plain Ioctl both fields keep
  // their defaults.
  if (async) {
    call.queue = static_cast<int32_t>(a[6]);
    call.message = a[7];
  }
  call.call_count = calls_[async ? TARN_CALL_IoctlAsync : TARN_CALL_Ioctl];
  const bool fd_ok = descriptors_.valid(call.fd);
  // Both handles are checked before the drive takes the request, since a reply posted later relies
  // on a valid queue id.
  if (!fd_ok || (async && !queues_.valid(call.queue))) {
    run_.trace.line(TraceCategory::kDisc, "{} fd={} request={:#x} queue={} -> {} (bad {})",
                    async ? "IoctlAsync" : "Ioctl", call.fd, call.request, call.queue, kErrInvalid,
                    fd_ok ? "queue" : "descriptor");
    drive_->note_rejected(call.request, kErrInvalid);
    return ok(kErrInvalid);
  }
  const DiscResult r = async ? drive_->ioctl_async(call, mem) : drive_->ioctl(call, mem);
  // A violation ends the run, so the drive's value is not passed back to the program.
  if (r.violation)
    return control_.stop(RunEnd::kProtocolViolation, "protocol violation: " + run_.last_violation);
  return ok(r.value);
}

}  // namespace tarn::platform
