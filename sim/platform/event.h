// Events in virtual time. Every model orders its events by Due: the time in
// microseconds, then a sequence number taken from RunContext::seq when the
// event was scheduled, so events due at the same time run in the order they
// were scheduled. A default Due is never.
#pragma once

#include <compare>
#include <cstdint>

#include "sim/platform/clock.h"

namespace tarn::platform {

struct Due {
  uint64_t time = kNever;
  uint64_t seq = 0;
  friend constexpr auto operator<=>(const Due&, const Due&) = default;
};

}  // namespace tarn::platform
