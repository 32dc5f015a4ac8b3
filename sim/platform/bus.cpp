// The bus register page: the bus enable register keeps what is written to it
// (Open traces its low bit); every other address reads 0 and ignores writes.
#include "sim/platform/platform_impl.h"

namespace tarn::platform {
namespace {

constexpr uint32_t kBusEnableRegister = 0x0D800074;

}  // namespace

uint32_t PlatformImpl::bus_read(uint32_t addr) {
  const uint32_t value = addr == kBusEnableRegister ? bus_enable_ : 0;
  run_.trace.line(TraceCategory::kBus, "read addr=0x{:08x} value=0x{:08x}", addr, value);
  return value;
}

void PlatformImpl::bus_write(uint32_t addr, uint32_t value) {
  if (addr == kBusEnableRegister) bus_enable_ = value;
  run_.trace.line(TraceCategory::kBus, "write addr=0x{:08x} value=0x{:08x}{}", addr, value,
                  addr == kBusEnableRegister ? "" : " (no register there)");
}

}  // namespace tarn::platform
