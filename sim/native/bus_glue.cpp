// The bus-enable register of the host build: the program's register accessors
// (app/dvd_hw_reg.h, compiled with DORN_HOST_BUILD) reach the model's register.
#include "app/dvd_hw_reg.h"
#include "sim/native/port.h"

extern "C" u32 dorn_bus_read32(u32 addr) {
  return tarn::native::session().platform->bus_read(addr);
}

extern "C" void dorn_bus_write32(u32 addr, u32 value) {
  tarn::native::session().platform->bus_write(addr, value);
}
