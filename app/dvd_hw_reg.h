// Hardware registers the test touches: the bus-enable register, whose bit 0
// enables AHB I/O memory. The accessors are the one seam of the register: on
// the device they are plain volatile 32-bit accesses; in the host build
// (DORN_HOST_BUILD) they call the simulator's register model.
#ifndef DVD_HW_REG_H
#define DVD_HW_REG_H

#include "libc/rt_stdint.h"

enum : u32 {
  HW_AHB_IO_MEM_ENABLE = 0x0D800074,
  HW_AHB_IO_MEM_ENABLE_BIT = 1u << 0,
};

#ifdef DORN_HOST_BUILD
extern "C" u32 dorn_bus_read32(u32 addr);
extern "C" void dorn_bus_write32(u32 addr, u32 value);

static inline u32 hw_read32(u32 addr) { return dorn_bus_read32(addr); }
static inline void hw_write32(u32 addr, u32 value) { dorn_bus_write32(addr, value); }
#else
static inline u32 hw_read32(u32 addr) {
  return *reinterpret_cast<volatile u32*>(static_cast<uintptr_t>(addr));
}
static inline void hw_write32(u32 addr, u32 value) {
  *reinterpret_cast<volatile u32*>(static_cast<uintptr_t>(addr)) = value;
}
#endif

#endif
