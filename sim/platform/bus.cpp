// See bus.h.
#include "sim/platform/bus.h"

#include "reference/device_interface.h"

namespace tarn::platform {

using reference::kBusEnableRegister;

// Compares an address with the one register that has storage behind it and traces the access
// whether or not it matched.
uint32_t BusRegisters::read(uint32_t addr) {
  const uint32_t value = addr == kBusEnableRegister ? enable_ : 0;
  trace_.line(TraceCategory::kBus, "read addr=0x{:08x} value=0x{:08x}", addr, value);
  return value;
}

void BusRegisters::write(uint32_t addr, uint32_t value) {
  // The whole word is kept: 0x3 reads back as 0x3, though drive_enabled looks at bit 0 only.
  if (addr == kBusEnableRegister) enable_ = value;
  trace_.line(TraceCategory::kBus, "write addr=0x{:08x} value=0x{:08x}{}", addr, value,
              addr == kBusEnableRegister ? "" : " (no register there)");
}

}  // namespace tarn::platform
