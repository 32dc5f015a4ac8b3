// The host's alignment check (sim/emu/host_alignment_check.h) outside the
// JIT: an unaligned access by host code under the check is made, unchecked,
// and counted as a round; one in an AlignmentUnchecked scope is not.
#include "sim/emu/host_alignment_check.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarn::emu {
namespace {

// A 4-byte load the compiler cannot split or align.
uint32_t load_at(const uint8_t* p) {
#if defined(__x86_64__)
  uint32_t v;
  __asm__ volatile("movl (%1), %0" : "=r"(v) : "r"(p) : "memory");
  return v;
#else
  return 0;
#endif
}

TEST(HostAlignmentCheck, HostCodeMakesItsUnalignedAccessesUnchecked) {
  if (!host_alignment_check_available()) GTEST_SKIP() << "the host cannot check alignment";
  alignas(8) const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const JitCode code;  // no JIT made since: no code of its own
  const uint64_t before = host_alignment_rounds();

  check_alignment(code);
  uint32_t unchecked = 0;
  {
    const AlignmentUnchecked scope;
    unchecked = load_at(bytes + 1);
  }
  const uint64_t after_scope = host_alignment_rounds();
  const uint32_t trapped = load_at(bytes + 3);
  stop_checking_alignment();

  EXPECT_EQ(unchecked, 0x55443322u);
  EXPECT_EQ(after_scope, before);
  EXPECT_EQ(trapped, 0x77665544u);
  EXPECT_EQ(host_alignment_rounds(), before + 1);
}

}  // namespace
}  // namespace tarn::emu
