// Message queues and timers.
#include "sim/platform/kernel_objects.h"

#include <fmt/format.h>

#include <array>

namespace tarn::platform {

// Keeps the message queues, as rings of words in the program's own memory, and the timers that
// post to them. Only head, count and capacity are held here, so each post or take goes through
// GuestMemory and can fail. Ids are indices into the vectors. The event loop asks Timers for its
// earliest due time, then calls run_event for the message to post.
int32_t MessageQueues::create(uint32_t storage, int32_t entries, GuestMemory& mem) {
  if (entries <= 0 || entries > kMaxEntries || (storage & 3) != 0) return kErrInvalid;
  // The storage must be writable: rewrite it with its own content.
  std::array<uint8_t, size_t{4} * kMaxEntries> scratch;
  // The entry limit above keeps this span inside scratch; three entries use 12 bytes.
  const std::span<uint8_t> bytes(scratch.data(), 4 * static_cast<size_t>(entries));
  if (!mem.read_bytes(storage, bytes) || !mem.write_bytes(storage, bytes)) return kErrInvalid;
  if (queues_.size() >= kMaxQueues) return kErrLimit;
  queues_.push_back(Queue{storage, static_cast<uint32_t>(entries)});
  return static_cast<int32_t>(queues_.size() - 1);
}

// The id must be valid. The free slot wraps round: with head 6, count 3 and capacity 8 it is slot
// 1. The count grows only after the write, so a storage fault leaves the queue unchanged.
MessageQueues::Post MessageQueues::post(int32_t id, uint32_t message, GuestMemory& mem) {
  Queue& q = queues_[id];
  if (q.count == q.capacity) return Post::kFull;
  const uint32_t slot = (q.head + q.count) % q.capacity;
  if (!mem.write_word(q.storage + 4 * slot, message)) return Post::kStorageFault;
  ++q.count;
  return Post::kPosted;
}

// The queue must not be empty, as the count is not checked here. A failed read leaves the message
// in place.
bool MessageQueues::take(int32_t id, uint32_t* message, GuestMemory& mem) {
  Queue& q = queues_[id];
  if (!mem.read_word(q.storage + 4 * q.head, *message)) return false;
  q.head = (q.head + 1) % q.capacity;
  --q.count;
  return true;
}

// Takes the lowest unused slot, so a destroyed timer's id can come back. A one-shot timer that has
// fired stays used and holds its id until destroyed.
int32_t Timers::create(Due due, uint32_t period, int32_t queue, uint32_t message) {
  size_t id = 0;
  while (id < timers_.size() && timers_[id].used) ++id;
  if (id == kMaxTimers) return kErrLimit;
  if (id == timers_.size()) timers_.emplace_back();
  timers_[id] = Timer{.used = true,
                      .armed = true,
                      .due = due,
                      .period = period,
                      .queue = queue,
                      .message = message};
  return static_cast<int32_t>(id);
}

// The slot is reset rather than erased, which would shift the ids of later timers.
int32_t Timers::destroy(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= timers_.size() || !timers_[id].used) return kErrInvalid;
  timers_[id] = Timer{};
  return 0;
}

// Returns -1 when nothing is armed; if neither timer is due earlier, the lower id wins.
int32_t Timers::next() const {
  int32_t best = -1;
  for (size_t i = 0; i < timers_.size(); ++i) {
    const Timer& t = timers_[i];
    if (!t.armed) continue;
    if (best < 0 || t.due < timers_[best].due) {
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

Due Timers::next_event() const {
  const int32_t id = next();
  return id < 0 ? Due{} : timers_[id].due;
}

void Timers::list_pending(std::vector<PendingEvent>& out) const {
  for (size_t i = 0; i < timers_.size(); ++i) {
    const Timer& t = timers_[i];
    if (!t.armed) continue;
    std::string what = fmt::format("timer {} posts 0x{:08x} to queue {}", i, t.message, t.queue);
    if (t.period != 0) what += fmt::format(" (every {} us)", t.period);
    out.push_back({t.due.time, std::move(what)});
  }
}

// Needs an armed timer, since next() would otherwise give -1 as the index.
Posting Timers::run_event(GuestMemory&) {
  const int32_t id = next();
  Timer& t = timers_[id];
  if (t.period != 0) {
    // Counts from the old due time: due at 5000 with period 1000, it next asks for 6000.
    t.due = run_.due_at(t.due.time + t.period);
  } else {
    t.armed = false;
  }
  run_.trace.line(TraceCategory::kKernel, "timer fired timer={} queue={} message={:#x}", id,
                  t.queue, t.message);
  return Posting{.queue = t.queue, .message = t.message, .source = "timer"};
}

bool Timers::targets(int32_t queue) const {
  for (const Timer& t : timers_) {
    if (t.armed && t.queue == queue) return true;
  }
  return false;
}

}  // namespace tarn::platform
