// The emulated device's address map: the fixed regions the emulator provides
// around the loaded image. An image's segments may lie anywhere else in the
// 32-bit space; the loader refuses any that touch a region listed here.
#pragma once

#include <cstdint>

namespace tarn::emu {

struct AddressRange {
  uint32_t base;
  uint64_t size;  // 64-bit so a range may reach the top of the address space
  uint64_t end() const { return uint64_t{base} + size; }
  bool contains(uint64_t addr) const { return addr >= base && addr < end(); }
  bool overlaps(uint64_t b, uint64_t s) const { return b < end() && base < b + s; }
};

// RAM written only with whole aligned words; byte and halfword stores are faults.
inline constexpr AddressRange kWordOnlyWindow{0x00000000, 0x01800000};
// The bus-enable register page: 32-bit accesses only, served by the platform.
inline constexpr AddressRange kBusPage{0x0D800000, 0x1000};
// Stack for images that bring no _initStack of their own.
inline constexpr AddressRange kDefaultStack{0x0EFF0000, 0x10000};
// Storage the platform owns (reply records).
inline constexpr AddressRange kKernelRegion{0x0F000000, 0x10000};
// Left unmapped: the entry point is called with this return address, so
// reaching it means main has returned.
inline constexpr AddressRange kReturnPage{0x0F010000, 0x1000};
inline constexpr uint32_t kReturnAddress = kReturnPage.base;
// The JIT core's own: its translated transfers note there the address each
// access is made at (jit_word_access.h).
inline constexpr AddressRange kNotePage{0x0F011000, 0x1000};

struct NamedRange {
  AddressRange range;
  const char* name;
};
inline constexpr NamedRange kReservedRanges[] = {
    {kWordOnlyWindow, "the word-only window"},       {kBusPage, "the bus register page"},
    {kDefaultStack, "the emulator's default stack"}, {kKernelRegion, "the kernel region"},
    {kReturnPage, "the emulator's return page"},     {kNotePage, "the emulator's note page"},
};

// Total bytes of image segments the emulator agrees to map.
inline constexpr uint64_t kMaxImageBytes = 256u << 20;

}  // namespace tarn::emu
