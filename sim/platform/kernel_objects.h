// The kernel's objects: message queues on the program's storage, timers,
// and the descriptors of "/dev/di".
//
// A queue keeps its messages in the storage the program gave it: a post
// writes the message word there (through GuestMemory, so in the CPU's byte
// order) and a receive reads it back. Identifiers are indexes from 0.
// Timers reuse the lowest free identifier, so a program that creates and
// destroys one timer per pause always sees the same small number; they are
// one of the event models the event loop asks (event.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "reference/device_interface.h"
#include "sim/platform/context.h"
#include "sim/platform/event.h"
#include "sim/platform/guest_memory.h"

namespace tarn::platform {

// Kernel error results (reference/device_interface.h).
using reference::kErrEmpty;
using reference::kErrInvalid;
using reference::kErrLimit;
using reference::kErrNoPath;
using reference::kErrPermission;

// Descriptors of "/dev/di": each open takes the lowest free one; none is
// ever closed (the program has no call for it).
class Descriptors {
 public:
  static constexpr size_t kMax = 4;  // open at once

  // The new descriptor, or kErrLimit.
  int32_t open() {
    for (size_t fd = 0; fd < kMax; ++fd) {
      if (!open_[fd]) {
        open_[fd] = true;
        return static_cast<int32_t>(fd);
      }
    }
    return kErrLimit;
  }
  bool valid(int32_t fd) const {
    return fd >= 0 && static_cast<size_t>(fd) < kMax && open_[static_cast<size_t>(fd)];
  }

 private:
  std::array<bool, kMax> open_{};
};

class MessageQueues {
 public:
  static constexpr size_t kMaxQueues = 16;
  static constexpr int32_t kMaxEntries = 1024;

  // The new identifier, or an error: entries out of range, storage not
  // aligned, mapped and writable (kErrInvalid), too many queues (kErrLimit).
  int32_t create(uint32_t storage, int32_t entries, GuestMemory& mem);
  bool valid(int32_t id) const { return id >= 0 && static_cast<size_t>(id) < queues_.size(); }
  bool empty(int32_t id) const { return queues_[id].count == 0; }

  enum class Post { kPosted, kFull, kStorageFault };
  Post post(int32_t id, uint32_t message, GuestMemory& mem);
  // Takes the oldest message; false if the storage became unreadable.
  bool take(int32_t id, uint32_t* message, GuestMemory& mem);

 private:
  struct Queue {
    uint32_t storage;
    uint32_t capacity;
    uint32_t head = 0;
    uint32_t count = 0;
  };
  std::vector<Queue> queues_;
};

struct Timer {
  bool used = false;   // the identifier is taken (until DestroyTimer)
  bool armed = false;  // it will still fire
  Due due;
  uint32_t period = 0;
  int32_t queue = 0;
  uint32_t message = 0;
};

class Timers final : public EventModel {
 public:
  static constexpr size_t kMaxTimers = 32;

  explicit Timers(RunContext& run) : run_(run) {}

  // The identifier, or kErrLimit.
  int32_t create(Due due, uint32_t period, int32_t queue, uint32_t message);
  // 0, or kErrInvalid for an unknown identifier.
  int32_t destroy(int32_t id);
  // The armed timer due first fires: a periodic one is due again a period
  // later, a one-shot one is disarmed.
  Due next_event() const override;
  Posting run_event(GuestMemory& mem) override;
  // Whether an armed timer will post to the queue.
  bool targets(int32_t queue) const override;
  void list_pending(std::vector<PendingEvent>& out) const override;

 private:
  // The armed timer due first, or -1.
  int32_t next() const;

  RunContext& run_;
  std::vector<Timer> timers_;
};

}  // namespace tarn::platform
