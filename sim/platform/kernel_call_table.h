// The kernel calls the model serves: one table of number, name and arity read
// by the model (dispatch, call counts, the fault plan's call targets), the
// emulator (the trap range and the argument words it collects), the traces,
// the reports and the checks of the built image. Numbers and the size of the
// kernel's entry table come from kernel/syscall.h; each arity is taken from
// the entry's prototype there, so it cannot drift from what the program
// passes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kernel/syscall.h"

namespace tarn::platform {

struct KernelCall {
  uint32_t number;
  std::string_view name;  // without the TARN_ prefix
  unsigned arity;         // argument words: r0-r3, then the stack
};

// Entries in the kernel's call table, served or not (trap numbers 0 to 75).
inline constexpr uint32_t kKernelCallCount = TARN_CALL_COUNT;

namespace detail {
template <class F>
struct Arity;
template <class R, class... Args>
struct Arity<R(Args...)> {
  static constexpr unsigned value = sizeof...(Args);
};
}  // namespace detail

#define TARN_KERNEL_CALL(name) \
  KernelCall { TARN_CALL_##name, #name, detail::Arity<decltype(TARN_##name)>::value }

inline constexpr std::array kKernelCalls = {
    TARN_KERNEL_CALL(DestroyThread),
    TARN_KERNEL_CALL(SetThreadPriority),
    TARN_KERNEL_CALL(CreateMessageQueue),
    TARN_KERNEL_CALL(ReceiveMessage),
    TARN_KERNEL_CALL(CreateTimer),
    TARN_KERNEL_CALL(DestroyTimer),
    TARN_KERNEL_CALL(Open),
    TARN_KERNEL_CALL(Ioctl),
    TARN_KERNEL_CALL(IoctlAsync),
};

#undef TARN_KERNEL_CALL

// The most argument words any served call takes.
inline constexpr unsigned kMaxKernelCallArity = [] {
  unsigned most = 0;
  for (const KernelCall& c : kKernelCalls) most = c.arity > most ? c.arity : most;
  return most;
}();

static_assert(
    [] {
      for (size_t i = 0; i < kKernelCalls.size(); ++i) {
        if (kKernelCalls[i].number >= kKernelCallCount) return false;
        if (i > 0 && kKernelCalls[i - 1].number >= kKernelCalls[i].number) return false;
      }
      return true;
    }(),
    "kernel calls in ascending order of number, inside the kernel's table");

// The index in kKernelCalls of a served call, or kKernelCalls.size(). (An
// index, not a pointer: GCC's -fsanitize=undefined cannot evaluate a pointer
// test in a constant expression.)
constexpr size_t kernel_call_index(uint32_t number) {
  size_t i = 0;
  while (i < kKernelCalls.size() && kKernelCalls[i].number != number) ++i;
  return i;
}

// The name of a served call, or an empty view.
constexpr std::string_view kernel_call_name(uint32_t number) {
  const size_t i = kernel_call_index(number);
  return i < kKernelCalls.size() ? kKernelCalls[i].name : std::string_view{};
}

// The argument words of a served call; 0 for any other number.
constexpr unsigned kernel_call_arity(uint32_t number) {
  const size_t i = kernel_call_index(number);
  return i < kKernelCalls.size() ? kKernelCalls[i].arity : 0;
}

// The number of a served call by name, if there is one.
constexpr std::optional<uint32_t> kernel_call_number(std::string_view name) {
  for (const KernelCall& c : kKernelCalls) {
    if (c.name == name) return c.number;
  }
  return std::nullopt;
}

}  // namespace tarn::platform
