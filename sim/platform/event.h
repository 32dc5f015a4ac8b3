// Events in virtual time. Every model orders its events by Due: the time in
// microseconds, then a sequence number taken from RunContext::seq when the
// event was scheduled, so events due at the same time run in the order they
// were scheduled. A default Due is never.
//
// A model with events (the timers, the drive) is an EventModel: the event
// loop asks every model for its next event, advances the clock to the
// earliest and runs it there, and asks every model whether a pending event
// will post to a queue before it declares a deadlock.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/platform/clock.h"

namespace tarn::platform {

class GuestMemory;

struct Due {
  uint64_t time = kNever;
  uint64_t seq = 0;
  friend constexpr auto operator<=>(const Due&, const Due&) = default;
};

// What a run event hands to the kernel: a message for a queue.
struct Posting {
  int32_t queue = 0;
  uint32_t message = 0;
  const char* source = "";  // "timer", "completion": for the trace of a refused post
};

// A pending event as a debugger lists it.
struct PendingEvent {
  uint64_t due_us = 0;
  std::string what;  // "timer 1 posts 0xdeaddead to queue 0 (every 5000 us)"
};

class EventModel {
 public:
  virtual ~EventModel() = default;
  // When the model's next event is due; never if it has none.
  virtual Due next_event() const = 0;
  // Runs that event (the clock stands at its time).
  virtual Posting run_event(GuestMemory& mem) = 0;
  // Whether a pending event will post to the queue.
  virtual bool targets(int32_t queue) const = 0;
  // Appends the model's pending events, for a debugger.
  virtual void list_pending(std::vector<PendingEvent>& out) const = 0;
};

}  // namespace tarn::platform
