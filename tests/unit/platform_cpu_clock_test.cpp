// The modelled CPU clock: the program's instructions advance device time by
// instructions / MHz, while a pause and a drive latency keep their length.
#include <gtest/gtest.h>

#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

Device clocked(uint32_t mhz) {
  RunOptions o;
  o.cpu_mhz = mhz;
  return Device(o);
}

TEST(PlatformCpuClock, InstructionsAdvanceTimeWithoutRoundingDrift) {
  Device d = clocked(100);
  ASSERT_TRUE(d.platform) << d.error;
  // 150 instructions at a time are 1.5 us each: the clock follows the total.
  for (uint64_t n = 150; n <= 450; n += 150) d.platform->cpu_progress(n);
  EXPECT_EQ(d.platform->now_us(), 4u);
  d.platform->cpu_progress(400);  // a count that goes back is no progress
  EXPECT_EQ(d.platform->now_us(), 4u);
  d.platform->cpu_progress(100'000'450);
  EXPECT_EQ(d.platform->now_us(), 1'000'004u);

  Device free_running = clocked(0);
  free_running.platform->cpu_progress(1'000'000'000);
  EXPECT_EQ(free_running.platform->now_us(), 0u);
}

TEST(PlatformCpuClock, APauseLastsTwoSecondsWhateverTheClock) {
  for (uint32_t mhz : {0u, 1u, 100u, 400u}) {
    Device d = clocked(mhz);
    ASSERT_TRUE(d.platform) << d.error;
    ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2}), 0);
    d.platform->cpu_progress(uint64_t{mhz} * 10'000);  // 10 ms of work first
    const uint64_t start = d.platform->now_us();
    EXPECT_EQ(start, mhz ? 10'000u : 0u) << mhz;
    ASSERT_EQ(d.k(TARN_CALL_CreateTimer, {2'000'000, 0, 0, 7}), 0);
    // Work between arming the timer and waiting overlaps with the pause.
    d.platform->cpu_progress(uint64_t{mhz} * 10'500);
    ASSERT_EQ(s32(d.receive(0).value), 0);
    EXPECT_EQ(d.platform->now_us() - start, 2'000'000u) << mhz;
    // Work after the pause adds to the run's time.
    d.platform->cpu_progress(uint64_t{mhz} * 13'500);
    EXPECT_EQ(d.platform->now_us() - start, mhz ? 2'003'000u : 2'000'000u) << mhz;
  }
}

TEST(PlatformCpuClock, AReadCompletesAfterItsLatencyOrWhenTheWorkEnds) {
  // The drive's latency for a read, measured without a clock.
  Device plain;
  int32_t fd = plain.start();
  ASSERT_GE(fd, 0);
  plain.post_read(fd, 0, 1024);
  ASSERT_EQ(s32(plain.receive(0).value), 0);
  const uint64_t latency = plain.platform->now_us();
  ASSERT_GT(latency, 2u);

  // Work shorter than the latency is hidden by it; longer work is not.
  for (uint64_t work : {latency / 2, latency * 3}) {
    Device d = clocked(1);
    fd = d.start();
    d.post_read(fd, 0, 1024);
    d.platform->cpu_progress(work);
    ASSERT_EQ(s32(d.receive(0).value), 0);
    EXPECT_EQ(d.status(), 1u);
    EXPECT_EQ(d.platform->now_us(), std::max(work, latency)) << work;
  }
}

}  // namespace
}  // namespace tarn::platform::testing
