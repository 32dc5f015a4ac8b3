// The bus register page: the bus enable register keeps what is written to it
// (Open traces its low bit); every other address reads 0 and ignores writes.
#pragma once

#include <cstdint>

#include "sim/platform/trace.h"

namespace tarn::platform {

class BusRegisters {
 public:
  explicit BusRegisters(Trace& trace) : trace_(trace) {}

  uint32_t read(uint32_t addr);
  void write(uint32_t addr, uint32_t value);
  // The low bit of the enable register: the drive's bus is on.
  bool drive_enabled() const { return (enable_ & 1) != 0; }

 private:
  Trace& trace_;
  uint32_t enable_ = 0;
};

}  // namespace tarn::platform
