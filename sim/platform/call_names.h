// Names of the kernel calls the model serves, by number, for traces, reports
// and the fault plan's call targets.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/syscall.h"

namespace tarn::platform {

// The name without the TARN_ prefix, or an empty view for a number the model
// does not serve.
constexpr std::string_view kernel_call_name(uint32_t number) {
  switch (number) {
    case TARN_CALL_DestroyThread:
      return "DestroyThread";
    case TARN_CALL_SetThreadPriority:
      return "SetThreadPriority";
    case TARN_CALL_CreateMessageQueue:
      return "CreateMessageQueue";
    case TARN_CALL_ReceiveMessage:
      return "ReceiveMessage";
    case TARN_CALL_CreateTimer:
      return "CreateTimer";
    case TARN_CALL_DestroyTimer:
      return "DestroyTimer";
    case TARN_CALL_Open:
      return "Open";
    case TARN_CALL_Ioctl:
      return "Ioctl";
    case TARN_CALL_IoctlAsync:
      return "IoctlAsync";
    default:
      return {};
  }
}

// The number of a served call by name; false if there is none.
constexpr bool kernel_call_number(std::string_view name, uint32_t* number) {
  for (uint32_t n = 0; n < TARN_CALL_COUNT; ++n) {
    if (!name.empty() && kernel_call_name(n) == name) {
      *number = n;
      return true;
    }
  }
  return false;
}

}  // namespace tarn::platform
