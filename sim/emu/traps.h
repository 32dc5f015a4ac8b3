// The trap encodings through which the program reaches the kernel and the
// debugger: kernel call n is the ARM-state undefined instruction
// 0xE6000010 | (n << 5); semihosting is SVC 0xAB in Thumb state or
// SVC 0x123456 in ARM state.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn::emu {

inline constexpr uint32_t kThumbBit = 1u << 5;  // CPSR T

// The call number field of a word of the kernel-call pattern (any value of
// the 7-bit field; the caller checks it against platform::kKernelCallCount).
constexpr std::optional<uint32_t> kernel_trap_number(uint32_t word) {
  if ((word & 0xFFFFF01Fu) != 0xE6000010u) return std::nullopt;
  return (word >> 5) & 0x7Fu;
}

constexpr bool is_thumb_semihost(uint16_t insn) { return insn == 0xDFAB; }

// Any condition code: the trap is what the core executes.
constexpr bool is_arm_semihost(uint32_t insn) {
  return (insn & 0x0F000000u) == 0x0F000000u && (insn & 0x00FFFFFFu) == 0x123456u;
}

}  // namespace tarn::emu
