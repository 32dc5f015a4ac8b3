// The one access rule both cores apply, over a small map: a writable page
// with a guarded section, a read-only page, the word-only window, and the
// bus register page with unmapped neighbours.
#include "sim/emu/memory_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

const std::vector<Mapping> kMappings = {
    {kWordOnlyWindow, kRead | kWrite},
    {{0x10000000, 0x1000}, kRead | kWrite},
    {{0x10001000, 0x1000}, kRead | kExec},
};
constexpr AddressRange kGuarded{0x10000800, 0x10};

bool mapped(uint64_t addr, uint64_t len, unsigned permission) {
  for (uint64_t a = addr; a < addr + len; ++a) {
    auto m = std::find_if(kMappings.begin(), kMappings.end(),
                          [&](const Mapping& x) { return x.range.contains(a); });
    if (m == kMappings.end() || (m->permissions & permission) != permission) return false;
  }
  return true;
}
bool guarded(uint32_t addr, unsigned size) { return kGuarded.overlaps(addr, size); }

TEST(ClassifyAccess, RegionAndFaultOfEachAccess) {
  constexpr auto kMemory = AccessClass::kMemory, kBus = AccessClass::kBus,
                 kFault = AccessClass::kFault;
  constexpr uint32_t kBusBase = kBusPage.base;
  struct Case {
    uint32_t addr;
    unsigned size;
    bool write;
    AccessClass::Target target;
    FaultKind fault;
  };
  const Case cases[] = {
      {kBusBase + 4, 4, false, kBus, {}},
      {kBusBase + 4, 4, true, kBus, {}},
      {kBusBase + 4, 2, false, kFault, FaultKind::kBusRead},
      {kBusBase + 5, 1, true, kFault, FaultKind::kBusWrite},
      {kBusBase + 2, 4, false, kFault, FaultKind::kBusRead},  // unaligned: judged as made
      {kBusBase - 2, 4, true, kFault, FaultKind::kBusWrite},  // reaches below, touches the page
      {kBusBase - 4, 8, false, kFault, FaultKind::kBusRead},  // a doubleword running into it
      {kBusBase - 4, 4, false, kFault, FaultKind::kUnmappedRead},
      {0x00000010, 4, true, kMemory, {}},
      {0x00000012, 2, true, kFault, FaultKind::kWindowStore},
      {0x00000013, 1, true, kFault, FaultKind::kWindowStore},
      {0x00000013, 1, false, kMemory, {}},
      {0x00000011, 4, true, kMemory, {}},  // an unaligned STR stores the whole word below
      {0x10000ffc, 4, true, kMemory, {}},
      {0x10000ffc, 8, false, kMemory, {}},  // into the read-only page: readable
      {0x10000ffc, 8, true, kFault, FaultKind::kReadOnlyWrite},
      {0x10000808, 1, false, kMemory, {}},
      {0x10000808, 1, true, kFault, FaultKind::kReadOnlyWrite},
      {0x1000080e, 4, true, kFault, FaultKind::kReadOnlyWrite},  // at 0x1000080c
      {0x10001000, 2, true, kFault, FaultKind::kReadOnlyWrite},
      {0x10002000, 1, false, kFault, FaultKind::kUnmappedRead},
      {0x10002000, 1, true, kFault, FaultKind::kUnmappedWrite},
      {0x10001ffe, 4, false, kMemory, {}},  // rounded down to 0x10001ffc
      {0x10001ffe, 8, true, kFault, FaultKind::kUnmappedWrite},
  };
  for (const Case& c : cases) {
    const Access a{c.addr, aligned_address(c.addr, std::min(c.size, 4u)), c.size, c.write};
    const AccessClass got = classify_access(a, mapped, guarded);
    EXPECT_EQ(got.target, c.target) << std::hex << c.addr << " " << c.size << " " << c.write;
    if (c.target == kFault) {
      EXPECT_EQ(got.fault, c.fault) << std::hex << c.addr;
    }
    EXPECT_EQ(got.bus_page(), kBusPage.overlaps(c.addr, c.size)) << std::hex << c.addr;
  }
}

}  // namespace
}  // namespace tarn::emu
