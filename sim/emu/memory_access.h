// Where a data access of the program goes and whether it faults: the one
// rule both cores apply. Each core translates its engine's callback into a
// call here, answering the memory questions from its own tables, and the
// answer back into its engine's terms.
// - An access touching the bus register page goes there: aligned 32-bit
//   accesses only, judged at the address as made; any other is refused.
// - A byte or halfword store into the word-only window is refused.
// - Otherwise every byte reached must be mapped (a load: readable), and a
//   store's writable and outside the guarded read-only sections.
#pragma once

#include <cstdint>

#include "sim/emu/core.h"
#include "sim/emu/memory_map.h"

namespace tarn::emu {

struct Access {
  uint32_t addr;  // as the instruction makes it
  uint32_t at;    // the address it reaches (unaligned_access.h)
  unsigned size;  // bytes reached from `at`
  bool write;
};

struct AccessClass {
  enum Target { kMemory, kBus, kFault };
  Target target;
  FaultKind fault = FaultKind::kProtected;  // for kFault
  // The access touches the bus register page (served or refused there).
  bool bus_page() const {
    return target == kBus || fault == FaultKind::kBusRead || fault == FaultKind::kBusWrite;
  }
};

// mapped(addr, len, permission): every byte mapped with that permission (0:
// mapped at all). guarded(addr, size): any byte in a guarded section.
template <typename Mapped, typename Guarded>
constexpr AccessClass classify_access(const Access& a, const Mapped& mapped,
                                      const Guarded& guarded) {
  if (kBusPage.overlaps(a.addr, a.size)) {
    if (a.size == 4 && a.addr % 4 == 0) return {AccessClass::kBus};
    return {AccessClass::kFault, a.write ? FaultKind::kBusWrite : FaultKind::kBusRead};
  }
  if (!a.write) {
    if (!mapped(a.at, a.size, kRead)) return {AccessClass::kFault, FaultKind::kUnmappedRead};
    return {AccessClass::kMemory};
  }
  if (a.size < 4 && kWordOnlyWindow.overlaps(a.at, a.size)) {
    return {AccessClass::kFault, FaultKind::kWindowStore};
  }
  if (!mapped(a.at, a.size, 0)) return {AccessClass::kFault, FaultKind::kUnmappedWrite};
  if (!mapped(a.at, a.size, kWrite) || guarded(a.at, a.size)) {
    return {AccessClass::kFault, FaultKind::kReadOnlyWrite};
  }
  return {AccessClass::kMemory};
}

}  // namespace tarn::emu
